; QUELT.INI on a DOS disk. An existing file is opened at the start without
; emptying it, so the old settings survive any run that ends before the
; store; the store writes the record over it and cuts the file after it.
; A missing file is only tried at the start (created, closed and removed
; again) and created for real at the store, so a run that ends early, by
; the end of its keys or by Ctrl-C, leaves no file where there was none.
;
; No write is taken on DOS's word: DOSBox's image drives ignore a write of
; no bytes and the read-only attribute, and a full disk, an image's or a
; host folder's, reports every byte written. So the start looks at the
; name's attributes itself, the store at the free space, and only a file
; that reads back as the record stores it.
;
; Every function called here is DOS 2.0's but the create of a new file,
; 5Bh, which came with DOS 3.0 (DOS 2 answers it with AL = 0 and the
; caller's flags, which look like a handle): on DOS 2 a file is created
; with 3Ch instead, which empties a file of the name. Either is called only
; where the name holds no file, and DOS 2 runs one program at a time, so
; none can have made one since.

	cpu	8086

	extern	dos_write
	common	dos_version 1		; process.asm's
	global	_file_open_keeping_contents, _file_store_and_close, _file_close_unchanged

; The DOS functions that take the file's name in DX.
GET_ATTRIBUTES	equ	4300h
OPEN_FOR_WRITING equ	3D01h		; fails on a read-only file or a directory
OPEN_FOR_READING equ	3D00h
CREATE_NEW_FILE	equ	5B00h		; fails where the name is taken; DOS 3.0 and later
CREATE_FILE	equ	3C00h		; empties a file of the name; DOS 2.0 and later
REMOVE_FILE	equ	4100h

; Function 4300h's attributes in CX.
READ_ONLY	equ	01h
HIDDEN		equ	02h
SYSTEM_FILE	equ	04h
DIRECTORY	equ	10h
ARCHIVE		equ	20h

	common	file_name 2		; near address of the name the open was given
; What the user set on the existing file, which a file made again in its
; place takes over; none where there was no file.
	common	kept_attributes 2
	common	creating 1		; there was no file at the start: the store makes it

	section	.text
; Calls function AX on the file's name, with CX the attributes of a file
; that the call creates. CF as DOS leaves it.
call_on_file_name:
	mov	cx, [kept_attributes]
	mov	dx, [file_name]
	int	21h
	ret

; Creates the file where the name holds none; AX the handle, CF on failure.
create_file:
	mov	ax, CREATE_NEW_FILE
	cmp	byte [dos_version], 3
	jae	call_on_file_name
	mov	ah, CREATE_FILE >> 8
	jmp	call_on_file_name

; Closes handle BX; CF on failure.
close_handle:
	mov	ah, 3Eh
	int	21h
	ret

; file_close_unchanged(handle): 0, or -1 where DOS refuses the close.
_file_close_unchanged:
	mov	bx, sp
	mov	bx, [bx+2]
	call	close_handle
	sbb	ax, ax
	ret

; A read-only file or a directory under the name is refused by its
; attributes, which an image drive in DOSBox reports although its open
; and create ignore them. Where the open fails on a name that holds a
; file, nothing is created over it; where it fails for want of a file,
; the create and the removal find out whether the directory takes a new
; file and gives it back. Either way a refusal comes before the first
; question. The handle then returned was closed again: the store makes
; its own.
_file_open_keeping_contents:
	mov	bx, sp
	mov	ax, [bx+2]
	mov	[file_name], ax
	mov	ax, GET_ATTRIBUTES
	call	call_on_file_name
	jnc	.found
	inc	byte [creating]		; unless the open finds a file after all
	jmp	.open
.found:
	test	cl, READ_ONLY | DIRECTORY
	jnz	.refused
	and	cx, HIDDEN | SYSTEM_FILE | ARCHIVE
	mov	[kept_attributes], cx
.open:
	mov	ax, OPEN_FOR_WRITING
	call	call_on_file_name
	jnc	.opened
	cmp	byte [creating], 0
	je	.refused
	call	create_file
	jc	.refused
	push	ax
	xchg	ax, bx
	call	close_handle
	mov	ax, REMOVE_FILE
	call	call_on_file_name
	pop	ax
	jnc	.done
.refused:
	mov	ax, -1
.done:
	ret
.opened:
	mov	byte [creating], 0
	ret

; Nothing is written on a disk without a free cluster, not even over an
; existing file: an empty one has no cluster either, and a file made again
; needs one. An existing file is written from its start. A short write is
; a full disk; a write of no bytes (which reads no buffer) cuts the file
; at the current position, where the drive does so. Where the writes and
; the close succeed but the file does not read back as the record (a
; drive that did not cut it), it is removed and made again, which leaves
; no old bytes behind the record; a write or a close that fails is a
; failed store, and the file is not removed for it. The bytes go out as
; they are: a 0Ah or 0Dh in the record stays one byte. The close writes
; the file's last sectors and its directory entry, and a host folder's
; full disk shows only there, as bytes that never arrived, so the file is
; read back after the close. A file the store made and could not fill is
; removed again; a create that fails (the name taken since the start)
; leaves the name alone.
;
; file_store_and_close(handle, bytes, count): [BP+4], [BP+6] and [BP+8],
; which stored_in and reads_back_as read too.
_file_store_and_close:
	push	bp
	mov	bp, sp
	push	si
	push	di
	; A file's first byte takes a cluster. With none free, DOSBox's image
	; drives put the byte into the root directory's sectors, and even read
	; it back from there. DL = 0: the current drive, where the file is.
	mov	ah, 36h
	xor	dx, dx
	int	21h			; BX: the free clusters
	mov	al, [creating]
	test	bx, bx
	jnz	.room
	test	al, al
	jnz	.failed
	mov	bx, [bp+4]
	call	close_handle
	jmp	.failed
.room:
	test	al, al
	jnz	.make
	mov	bx, [bp+4]
	call	stored_in
	test	ax, ax
	jle	.done			; stored, or a write or the close failed
	mov	ax, REMOVE_FILE
	call	call_on_file_name
	jc	.failed
.make:
	call	create_file
	jc	.failed
	xchg	ax, bx
	call	stored_in
	test	ax, ax
	jz	.done
	mov	ax, REMOVE_FILE
	call	call_on_file_name
.failed:
	mov	ax, -1
.done:
	pop	di
	pop	si
	pop	bp
	ret

; Writes the record into file BX from its position, cuts the file after it
; and closes it. AX: 0 when the file then reads back as the record; 1 when
; it was written and closed but reads back otherwise; -1 when a write or
; the close failed.
stored_in:
	mov	dx, [bp+6]
	mov	cx, [bp+8]
	call	dos_write
	jc	.written
	xor	cx, cx			; no bytes: cuts the file here
	call	dos_write
.written:
	sbb	di, di			; -1 where a write failed
	call	close_handle
	sbb	ax, ax			; -1 where the close failed
	or	ax, di
	jnz	.done
	call	reads_back_as
	mov	ax, 0
	jz	.done
	inc	ax
.done:
	ret

; ZF set when the file, opened again by its name, holds the record and
; nothing more: a read of one byte more than the record, onto the stack,
; gives the record's length, and then its bytes.
reads_back_as:
	mov	ax, OPEN_FOR_READING
	call	call_on_file_name
	jnc	.opened
	test	ax, ax			; DOS's error code, never 0
	ret
.opened:
	xchg	ax, bx			; BX: the handle
	mov	cx, [bp+8]
	inc	cx
	sub	sp, cx
	mov	dx, sp
	mov	ah, 3Fh
	int	21h
	jnc	.read
	sbb	ax, ax			; -1, the length of no record
.read:
	cmp	ax, [bp+8]
	jne	.compared
	; ES = DS, as DOS starts a .COM program; CX = 0 compares no byte and
	; leaves ZF as the CMP set it.
	mov	cx, ax
	mov	si, [bp+6]
	mov	di, dx
	cld
	repe cmpsb
.compared:
	lahf
	mov	dl, ah			; the answer, while the file is closed
	call	close_handle		; function 3Fh keeps BX, the handle
	add	sp, [bp+8]
	inc	sp
	mov	ah, dl
	sahf
	ret
