# The program's one way into DOS and the BIOS. The compiled code keeps
# 32-bit values in any register, and a BIOS may use the upper halves as
# scratch, so all of them are saved whole around the interrupt.
#
# Called from 16-bit compiled code with the vector in AL (dos_call sets it
# to 21h itself); the registers go in and out through bios_regs. AL comes
# back 1 when the service left the carry flag clear, 0 when it set it.

	.code16
	.text
	.globl	dos_call
	.type	dos_call, @function
	.globl	intcall
	.type	intcall, @function
dos_call:
	movb	$0x21, %al
intcall:
	movb	%al, vector		# CS = DS: the operand of the INT below
	jmp	1f			# a 386 has the old operand in its queue
1:	pushal
	movw	$bios_regs, %si		# AX to DX, in that order
	lodsw
	pushw	%ax
	lodsw
	xchgw	%ax, %bx
	lodsw
	xchgw	%ax, %cx
	lodsw
	xchgw	%ax, %dx
	popw	%ax
	.byte	0xcd			# INT imm8
vector:	.byte	0
	cld
	movw	$bios_regs, %di		# ES = DS, as DOS starts a .COM program
	stosw
	xchgw	%ax, %bx
	stosw
	xchgw	%ax, %cx
	stosw
	xchgw	%ax, %dx
	stosw
	popal				# none of these touches the service's carry
	setnc	%al
	retl
	.size	intcall, . - intcall
	.size	dos_call, . - dos_call

# The registers of the one service call in flight.
	.bss
	.globl	bios_regs
	.type	bios_regs, @object
bios_regs:
	.skip	8
	.size	bios_regs, . - bios_regs
