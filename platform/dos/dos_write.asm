; The one write into DOS, shared by the console and the settings file.

	cpu	8086

	global	dos_write

	section	.text
; Writes CX bytes from DX to the file or device BX (function 40h). CF set
; where not every byte went out. AX is lost; DOS keeps BX, CX and DX.
dos_write:
	mov	ah, 40h
	int	21h
	jc	.done
	cmp	ax, cx			; CF where DOS wrote fewer
.done:
	ret
