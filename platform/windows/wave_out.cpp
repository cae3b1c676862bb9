// The samples on the system's default wave output (waveOut), played from
// memory and waited for. Beep is no use here: it takes only 37 Hz and up,
// blocks for each tone, and starts late.
#include "platform/windows/sound_output.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

// Beyond the samples' own length, for a device that never reports the end.
const DWORD longest_delay_ms = 1000;

void sleep_until(ULONGLONG end_ms)
{
    const ULONGLONG now = GetTickCount64();
    if (now < end_ms)
        Sleep((DWORD)(end_ms - now));
}

bool play_on_device(const int16_t *samples, uint32_t count, DWORD length_ms)
{
    const HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr)
        return false;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = sample_rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = sample_rate * 2;
    HWAVEOUT device;
    bool played = false;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, (DWORD_PTR)done, 0, CALLBACK_EVENT)
        == MMSYSERR_NOERROR) {
        WAVEHDR header = {};
        header.lpData = (LPSTR)samples;
        header.dwBufferLength = count * 2;
        if (waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR) {
            if (waveOutWrite(device, &header, sizeof header) == MMSYSERR_NOERROR) {
                const ULONGLONG give_up = GetTickCount64() + length_ms + longest_delay_ms;
                while (!(header.dwFlags & WHDR_DONE) && GetTickCount64() < give_up)
                    WaitForSingleObject(done, 50);
                played = true;
            }
            waveOutReset(device);
            waveOutUnprepareHeader(device, &header, sizeof header);
        }
        waveOutClose(device);
    }
    CloseHandle(done);
    return played;
}

}  // namespace

void play_samples(const int16_t *samples, uint32_t count)
{
    const DWORD length_ms = (DWORD)(((uint64_t)count * 1000 + sample_rate - 1) / sample_rate);
    const ULONGLONG end_ms = GetTickCount64() + length_ms;
    play_on_device(samples, count, length_ms);
    sleep_until(end_ms);
}
