# The program's one way into DOS and the BIOS. The compiled code keeps
# 32-bit values in any register, and a BIOS may use the upper halves as
# scratch, so all of them are saved around the interrupt.
#
# Called from 16-bit compiled code: a 32-bit return address, arguments on the
# stack (vector at 4(%esp), the BiosRegs pointer at 8(%esp)).

	.code16
	.text
	.globl	intcall
	.type	intcall, @function
intcall:
	movb	4(%esp), %al
	movb	%al, vector		# CS = DS: the operand of the INT below
	jmp	1f			# a 386 has the old operand in its queue
1:	pushal
	movl	40(%esp), %esi		# 8(%esp) before the 32 bytes of pushal
	pushw	%si
	movw	0(%si), %ax
	movw	2(%si), %bx
	movw	4(%si), %cx
	movw	6(%si), %dx
	.byte	0xcd			# INT imm8
vector:	.byte	0
	cld
	popw	%si
	movw	%ax, 0(%si)
	movw	%bx, 2(%si)
	movw	%cx, 4(%si)
	movw	%dx, 6(%si)
	pushfw
	popw	8(%si)
	popal
	retl
	.size	intcall, . - intcall
