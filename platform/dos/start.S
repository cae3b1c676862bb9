# DOS enters a .COM program at its first byte, offset 100h, with CS = DS =
# ES = SS and the stack at the top of the segment. It leaves memory as it
# was, so the zero-initialised data is cleared here.
#
# The compiled code is 32-bit code for a 386, so the processor is looked at
# first, with 8086 instructions only. FLAGS bits 12-15 tell: an 8086 or 186
# always has them set, a 286 in real mode always clear, and a 386 lets
# bits 12-14 be set and keeps bit 15 clear.

	.code16
	.section .text.start, "ax"
	.globl	_start
_start:
	pushfw				# the flags as DOS left them
	movw	$0x7000, %ax
	pushw	%ax
	popfw
	pushfw
	popw	%ax
	popfw
	andb	$0xf0, %ah
	cmpb	$0x70, %ah
	jne	too_old
	cld
	movzwl	%sp, %esp		# the compiled code addresses through ESP
	movw	$__bss_start, %di
	movw	$__bss_size, %cx
	xorw	%ax, %ax
	rep stosb
	jmp	main			# which ends the process itself

# To standard error (function 40h, handle 2), which COMMAND.COM never
# redirects: the message is seen wherever the output goes.
too_old:
	movb	$0x40, %ah
	movw	$2, %bx
	movw	$too_old_length, %cx
	movw	$too_old_message, %dx
	int	$0x21
	movw	$0x4cff, %ax
	int	$0x21

	.section .rodata
too_old_message:
	.ascii	"QUELTCFG needs a 386 or later.\r\n"
	too_old_length = . - too_old_message
