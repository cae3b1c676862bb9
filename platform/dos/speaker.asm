; The PC speaker, fed by channel 2 of the interval timer. The gate and data
; bits of port 61h stay as they are while a tone sounds, so a new pitch
; follows the old one without a gap. pit_clock_hz and lowest_tone_hz come
; from platform/pc/timer.h, through the build.

	cpu	8086

	common	deadline_running 1	; wait.asm's
	global	_speaker_tone, _speaker_off

SPEAKER_PORT	equ	61h
PIT_CONTROL_PORT equ	43h
PIT_CHANNEL2_PORT equ	42h

SPEAKER_GATE_AND_DATA equ 03h
; Channel 2, low byte then high byte, mode 3 (square wave), binary count.
CHANNEL2_SQUARE_WAVE equ 0B6h

	section	.text
; speaker_tone(hz). Below the lowest tone the divisor does not fit the
; timer's 16-bit count; from it on, pit_clock_hz / hz does, and so fits
; the 16-bit quotient of DIV.
_speaker_tone:
	mov	bx, sp
	mov	bx, [bx+2]		; hz
	cmp	bx, lowest_tone_hz
	jb	.done
	mov	dx, pit_clock_hz >> 16
	mov	ax, pit_clock_hz & 0FFFFh
	div	bx
	xchg	ax, bx			; BX: the divisor
	in	al, SPEAKER_PORT
	test	al, SPEAKER_GATE_AND_DATA
	jz	.start			; a chirp's later steps fall through
.sounding:
	mov	al, bl
	out	PIT_CHANNEL2_PORT, al
	mov	al, bh
	out	PIT_CHANNEL2_PORT, al
.done:
	ret
.start:
	or	al, SPEAKER_GATE_AND_DATA
	out	SPEAKER_PORT, al
	mov	al, CHANNEL2_SQUARE_WAVE
	out	PIT_CONTROL_PORT, al
	jmp	.sounding

; Every chirp ends here, and a chirp's waits keep their deadline running
; only from one step to the next: the first wait of the next chirp starts
; afresh (wait.asm).
_speaker_off:
	in	al, SPEAKER_PORT
	and	al, ~SPEAKER_GATE_AND_DATA
	out	SPEAKER_PORT, al
	mov	byte [deadline_running], 0
	ret
