# The program's one way into DOS and the BIOS. The compiled code keeps
# 32-bit values in any register, and a BIOS may use the upper halves as
# scratch, so all of them are saved whole around the interrupt.
#
# Called from 16-bit compiled code with its arguments in registers: the
# vector in AL, the BiosRegs pointer in EDX. AL comes back 1 when the
# service left the carry flag clear, 0 when it set it.

	.code16
	.text
	.globl	intcall
	.type	intcall, @function
intcall:
	movb	%al, vector		# CS = DS: the operand of the INT below
	jmp	1f			# a 386 has the old operand in its queue
1:	pushal
	movw	%dx, %si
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
	popal				# moves and POPAL keep the service's carry
	setnc	%al
	retl
	.size	intcall, . - intcall

# The registers of the one service call in flight.
	.bss
	.globl	bios_regs
	.type	bios_regs, @object
bios_regs:
	.skip	8
	.size	bios_regs, . - bios_regs
