; A resident program that makes DOSBox look like an older PC for the
; programs after it, assembled by the tests (nasm -f bin) with one of:
;   -DXT_BIOS  the BIOS of a PC/XT: interrupt 15h has no function 86h, the
;              wait, and returns at once with carry set and AH = 86h;
;   -DDOS_2    DOS 2.0: function 30h tells version 2.0, and a function DOS 2
;              lacks (above 57h, such as 5Bh) returns AL = 0 with the
;              caller's flags, as DOS 2 answers a function it does not know;
;   -DDOS_1    DOS 1: function 30h, which DOS 1 lacks, returns AL = 0.
; Everything else goes on to DOSBox's own handler.

	cpu	8086
	org	100h

	jmp	install

previous:	dd	0

%ifdef XT_BIOS
VECTOR	equ	15h
handler:
	cmp	ah, 86h
	jne	.on
	push	bp
	mov	bp, sp
	or	byte [bp+6], 1		; the caller's carry flag
	pop	bp
	iret
.on:
	jmp	far [cs:previous]
%else
VECTOR	equ	21h
handler:
	cmp	ah, 30h
	jne	.known
%ifdef DOS_2
	mov	ax, 0002h
%else
	xor	ax, ax
%endif
	xor	bx, bx
	xor	cx, cx
	iret
.known:
	cmp	ah, 57h
	jbe	.on
	mov	al, 0
	iret
.on:
	jmp	far [cs:previous]
%endif

install:
	mov	ax, 3500h + VECTOR
	int	21h
	mov	[previous], bx
	mov	[previous + 2], es
	mov	dx, handler
	mov	ax, 2500h + VECTOR
	int	21h
	; Resident up to the installer: the PSP and the handler, in paragraphs.
	mov	dx, (install - $$ + 100h + 15) / 16
	mov	ax, 3100h
	int	21h
