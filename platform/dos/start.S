# DOS enters a .COM program at its first byte, offset 100h, with CS = DS =
# ES = SS and the stack at the top of the segment. It leaves memory as it
# was, so the zero-initialised data is cleared here.

	.code16
	.section .text.start, "ax"
	.globl	_start
_start:
	cld
	movzwl	%sp, %esp		# the compiled code addresses through ESP
	movw	$__bss_start, %di
	movw	$__bss_size, %cx
	xorw	%ax, %ax
	rep stosb
	jmp	main			# which ends the process itself

