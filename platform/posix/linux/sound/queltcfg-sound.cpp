// queltcfg-sound: plays the chirp on the system's default ALSA device for
// queltcfg, in a process of its own (sound_card.cpp says why). libasound is
// loaded at run time, so neither this program nor queltcfg needs it to be
// built or to run. Each request is a whole sweep: it is played, drained and
// answered. Any failure ends this program; queltcfg then goes on silently.
// It writes nothing anywhere but to the sound device and its channel, and it
// ends with queltcfg (end of the channel, or the death signal queltcfg's fork
// set for it).
//
// No call here fails with EINTR: the player starts with every signal at its
// default or ignored and installs no handler, and without one a call is
// broken on Linux only by a stop and a continue, and then only a call of
// those signal(7) names ("Interruption of system calls and library
// functions by stop signals": sockets with a timeout, epoll, System V
// semaphores, sigtimedwait, nanosleep up to Linux 2.4), none of which
// is made here.
#include "platform/pc/square_wave.h"
#include "platform/posix/linux/sound/older_glibc.h"
#include "platform/posix/linux/sound/sound_player_protocol.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// The few libasound entry points used, declared as that library exports them.
struct snd_pcm_t;
const int pcm_stream_playback = 0;
const int pcm_format_s16_le = 2;
const int pcm_access_rw_interleaved = 3;

struct Alsa {
    int (*pcm_open)(snd_pcm_t **, const char *, int, int);
    int (*pcm_set_params)(snd_pcm_t *, int, int, unsigned, unsigned, int, unsigned);
    long (*pcm_writei)(snd_pcm_t *, const void *, unsigned long);
    int (*pcm_recover)(snd_pcm_t *, int, int);
    int (*pcm_drain)(snd_pcm_t *);
    int (*pcm_prepare)(snd_pcm_t *);
};

#ifndef QUELT_ALSA_LIBRARY
#define QUELT_ALSA_LIBRARY "libasound.so.2"
#endif

const unsigned sample_rate = 48000;
const unsigned latency_us = 60000;

template <typename F>
bool resolve(void *library, const char *name, F &entry)
{
    entry = reinterpret_cast<F>(library_entry(library, name));
    return entry != nullptr;
}

bool load_alsa(Alsa &alsa)
{
    void *library = open_library(QUELT_ALSA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr && resolve(library, "snd_pcm_open", alsa.pcm_open) &&
           resolve(library, "snd_pcm_set_params", alsa.pcm_set_params) &&
           resolve(library, "snd_pcm_writei", alsa.pcm_writei) &&
           resolve(library, "snd_pcm_recover", alsa.pcm_recover) &&
           resolve(library, "snd_pcm_drain", alsa.pcm_drain) &&
           resolve(library, "snd_pcm_prepare", alsa.pcm_prepare);
}

// The sweep as it plays: its samples (square_wave.h), and when it began.
struct Wave {
    SquareWave samples;
    struct timespec started;
};

// A device that takes samples faster than it plays them (a null or file
// device, a stalled server) must not make the sweep shorter than it is.
void wait_until_played(const Wave &wave)
{
    struct timespec end = wave.started;
    const unsigned long long ns =
        wave.samples.microseconds_asked * 1000 + (unsigned long long)end.tv_nsec;
    end.tv_sec += (time_t)(ns / 1000000000);
    end.tv_nsec = (long)(ns % 1000000000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr);
}

bool write_frames(const Alsa &alsa, snd_pcm_t *pcm, const int16_t *frames, unsigned long count)
{
    while (count > 0) {
        long n = alsa.pcm_writei(pcm, frames, count);
        if (n < 0)
            n = alsa.pcm_recover(pcm, (int)n, 1);
        if (n < 0)
            return false;
        frames += n;
        count -= (unsigned long)n;
    }
    return true;
}

bool play(const Alsa &alsa, snd_pcm_t *pcm, Wave &wave, uint32_t us)
{
    if (wave.samples.microseconds_asked == 0)
        clock_gettime(CLOCK_MONOTONIC, &wave.started);
    lengthen_square_wave(wave.samples, us);
    int16_t block[1024];
    while (wave.samples.samples_made < wave.samples.samples_due) {
        const uint32_t count =
            make_square_wave(wave.samples, block, sizeof block / sizeof block[0]);
        if (!write_frames(alsa, pcm, block, count))
            return false;
    }
    return true;
}

// Returns once every step has been heard.
bool play_sweep(const Alsa &alsa, snd_pcm_t *pcm, const SoundSweep &sweep)
{
    Wave wave;
    begin_square_wave(wave.samples, sample_rate);
    for (uint32_t i = 0; i < sweep.step_count; ++i) {
        wave.samples.hz = sweep.steps[i].hz;
        if (!play(alsa, pcm, wave, sweep.steps[i].microseconds))
            return false;
    }
    if (alsa.pcm_drain(pcm) < 0 || alsa.pcm_prepare(pcm) < 0)
        return false;
    if (wave.samples.microseconds_asked > 0)
        wait_until_played(wave);
    return true;
}

bool answer(char reply)
{
    return send(sound_player_channel_fd, &reply, 1, MSG_NOSIGNAL) == 1;
}

bool receive(SoundSweep &sweep)
{
    const ssize_t n = recv(sound_player_channel_fd, &sweep, sizeof sweep, 0);
    // Else queltcfg has gone, or sent what it never sends.
    return n >= (ssize_t)sound_sweep_size(0) && sweep.step_count <= sound_sweep_most_steps &&
           n == (ssize_t)sound_sweep_size(sweep.step_count);
}

bool serve(const Alsa &alsa, snd_pcm_t *pcm)
{
    SoundSweep sweep;
    while (receive(sweep))
        if (!play_sweep(alsa, pcm, sweep) || !answer(sound_played))
            return false;
    return true;
}

}  // namespace

// The device is never closed and the library never unloaded: a close would
// drain what is still queued, and queltcfg only goes without a drain when it
// wants silence at once. _exit leaves both to the kernel.
int main()
{
    Alsa alsa;
    snd_pcm_t *pcm = nullptr;
    if (!load_alsa(alsa) || alsa.pcm_open(&pcm, "default", pcm_stream_playback, 0) < 0)
        _exit(1);
    if (alsa.pcm_set_params(pcm, pcm_format_s16_le, pcm_access_rw_interleaved, 1, sample_rate, 1,
                            latency_us) < 0)
        _exit(1);
    if (!answer(sound_ready))
        _exit(1);
    _exit(serve(alsa, pcm) ? 0 : 1);
}
