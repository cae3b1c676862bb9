; The start and the end of the run.
;
; DOS enters a .COM program at its first byte, offset 100h, with CS = DS =
; ES = SS and the stack at the top of the segment. This file is linked
; first, so the image begins with its code. DOS leaves memory as it was, so
; the zero-initialised data is cleared here.
;
; The whole DOS layer is 8086 code, called from the code bcc compiles: the
; arguments on the stack, the first at [SP+2] on entry, the result in AX
; (AL for a byte), and BP, SI and DI kept. Its variables are commons,
; which the link puts with the compiled code's zero-initialised data,
; after the image.

	cpu	8086

	extern	_main
	extern	__edata, __end
	extern	start_console, _speaker_off
	global	_start_platform, _end_process

	common	dos_version 1		; the major number: 2 for DOS 2.x

	section	.text
	cld
	mov	di, __edata
	mov	cx, __end
	sub	cx, di
	xor	ax, ax
	rep stosb
	; DOS 1, which has no handles, answers function 30h with AL = 0.
	mov	ah, 30h
	int	21h
	mov	[dos_version], al
	cmp	al, 2
	jb	too_old
	jmp	_main			; which ends the process itself

; Function 09h and the return to the PSP's INT 20h, which DOS 1 has.
too_old:
	mov	dx, too_old_message
	mov	ah, 09h
	int	21h
	ret

_start_platform:
	jmp	start_console

; DOS closes the files still open when the process ends. A settings file
; that was never written is left as it was.
_end_process:
	call	_speaker_off
	mov	bx, sp
	mov	al, [bx+2]		; status's low byte
	mov	ah, 4Ch
	int	21h

	section	.data
too_old_message:
	db	"QUELTCFG needs DOS 2.0 or later.", 13, 10, "$"
