; wait_microseconds(n): the BIOS wait, interrupt 15h function 86h, with n
; in CX (high word) and DX (low word).
;
; A BIOS without it, as on a PC/XT, or one whose wait is busy, returns at
; once with carry set. The wait is then timed here by channel 0 of the
; interval timer, which every PC BIOS runs for its clock in mode 3 with a
; count of 65536 (control word 36h): its count falls by 2 at each clock of
; pit_clock_hz and runs round every 27.5 ms. The wait rounds n up to whole
; BIOS ticks of bios_tick_us, as the AT's BIOS does, and a tick is
; pit_counts_per_bios_tick counts (platform/pc/timer.h, through the build).
; It only latches and reads the count; it never programs the timer.
;
; Each tick ends at a deadline, and the next tick's deadline follows from
; it, not from the moment the next wait begins: so a chirp step's own work,
; shorter than a tick, adds nothing, and the chirp lasts as long as on the
; AT. Where the last deadline passed a tick ago or more (a step's work took
; longer, or the wait is the first of a chirp, after speaker_off), the
; deadline starts afresh from the count as it stands.

	cpu	8086

	global	_wait_microseconds

	common	deadline 2		; the count at which the last tick ended
	common	deadline_running 1	; 0 until a wait sets the deadline

PIT_CONTROL_PORT equ	43h
PIT_CHANNEL0_PORT equ	40h
; Channel 0, its count latched as it stands, to be read low byte first.
CHANNEL0_LATCH	equ	00h

	section	.text
_wait_microseconds:
	mov	bx, sp
	mov	ah, 86h
	mov	cx, [bx+4]
	mov	dx, [bx+2]
	int	15h
	jc	.timed_here
	ret
.timed_here:
	push	bp
	mov	bp, sp
	call	channel0_count
	mov	bx, [deadline]
	sub	bx, ax			; the counts since the last deadline
	cmp	bx, pit_counts_per_bios_tick
	jae	.afresh
	cmp	byte [deadline_running], 0
	jne	.next_tick
.afresh:
	mov	[deadline], ax
	mov	byte [deadline_running], 1
.next_tick:
	mov	ax, [bp+4]
	or	ax, [bp+6]
	jz	.done
	sub	word [deadline], pit_counts_per_bios_tick
; The count falls towards the deadline: now - deadline is above 0 until it
; is reached, and then runs below 0 (far less than 27.5 ms from a tick).
.before_deadline:
	call	channel0_count
	sub	ax, [deadline]
	dec	ax
	jns	.before_deadline
	sub	word [bp+4], bios_tick_us
	sbb	word [bp+6], 0
	jnc	.next_tick
.done:
	pop	bp
	ret

; AX: channel 0's count. The interrupts wait while the two bytes are read,
; so that nothing latches the count again between them.
channel0_count:
	pushf
	cli
	mov	al, CHANNEL0_LATCH
	out	PIT_CONTROL_PORT, al
	in	al, PIT_CHANNEL0_PORT
	mov	ah, al
	in	al, PIT_CHANNEL0_PORT
	xchg	al, ah
	popf
	ret
