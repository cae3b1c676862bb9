; The DOS console: text out on standard output, keys in from standard input.

	cpu	8086

	extern	dos_write, _end_process
	global	start_console, _console_write, _console_read_key

STDIN		equ	0
STDOUT		equ	1

; IOCTL device information: a character device, and which one (for a file
; the low bits are its drive instead).
CHARACTER_DEVICE equ	80h
CONSOLE_INPUT	equ	01h
NUL_DEVICE	equ	04h
CONSOLE		equ	CHARACTER_DEVICE | CONSOLE_INPUT
NUL		equ	CHARACTER_DEVICE | NUL_DEVICE

; Standard input as IOCTL tells it, those bits alone; 0 where IOCTL fails.
; Function 07h waits for a key at the keyboard, but at the end of a
; redirected input it hands back the last byte again forever, so a file on
; standard input is read with function 3Fh, which reports the end. NUL
; reports none: each read gives a 00 byte (in DOSBox and on FreeDOS), so
; NUL, which holds no keys, ends the input at its first read.
	common	input_device 1
; Function 3Fh reads into memory.
	common	redirected_key 1

	section	.text
; Asks DOS what standard input is: the keyboard, NUL or a file.
start_console:
	mov	ax, 4400h
	mov	bx, STDIN
	int	21h
	jnc	.told
	xor	dx, dx
.told:
	and	dl, CONSOLE | NUL
	mov	[input_device], dl
	ret

; Written straight through DOS, a byte at a time: a prompt is out before the
; key is awaited. DOS text ends its lines with CR LF, written as one.
_console_write:
	push	si
	mov	bx, sp
	mov	si, [bx+4]		; the text
	mov	bx, STDOUT
.next:
	mov	dx, si
	cld				; as DOS may have left it
	lodsb
	test	al, al
	jz	.done
	mov	cx, 1
	cmp	al, 10
	jne	.write
	mov	dx, line_end
	inc	cx
.write:
	call	dos_write
	jmp	.next
.done:
	pop	si
	ret

; A key without a character code comes as 0 and then its scan code, from
; two calls; DOS does that by itself.
_console_read_key:
	mov	al, [input_device]
	cmp	al, CONSOLE
	jne	.redirected
	mov	ah, 07h
	int	21h
	ret
; The input has ended, so no key will come: the run ends here, before the
; settings file is stored, and the earlier settings stay.
.redirected:
	cmp	al, NUL
	je	.ended
	mov	ah, 3Fh
	mov	bx, STDIN
	mov	cx, 1
	mov	dx, redirected_key
	int	21h
	jc	.ended
	dec	ax			; one byte read
	jnz	.ended
	mov	al, [redirected_key]
	ret
.ended:
	mov	ax, -1
	push	ax
	call	_end_process

	section	.data
line_end:
	db	13, 10
