#include "win/sound.h"

#include "sound_wave.h"

#include "win/error.h"
#include "win/path.h"
#include "win/thread.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using zt::win::detail::Wave;

struct Playback {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread thread; // an asynchronous sound's player
};

struct Player {
    std::mutex lock; // guards current
    std::shared_ptr<Playback> current;
};

Player& ThePlayer() {
    static auto& player = *new Player; // never destroyed: a sound may still play during exit
    return player;
}

// Stops the sound playing now, if any, and waits for an asynchronous one to let go of the device.
void StopCurrent() {
    std::shared_ptr<Playback> playing;
    {
        std::lock_guard hold(ThePlayer().lock);
        playing = std::move(ThePlayer().current);
    }
    if (!playing) return;
    playing->stop = true;
    if (playing->thread.joinable() && playing->thread.get_id() != std::this_thread::get_id())
        playing->thread.join();
}

snd_pcm_format_t FormatOf(const Wave& wave) {
    switch (wave.bits) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    default:
        return SND_PCM_FORMAT_S32_LE;
    }
}

// The default device set up for the wave, or null when there is none or it refuses the format.
// Opened without blocking, so a busy or missing device answers at once.
snd_pcm_t* OpenDevice(const Wave& wave) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    if (snd_pcm_nonblock(pcm, 0) < 0 || snd_pcm_set_params(pcm, FormatOf(wave), SND_PCM_ACCESS_RW_INTERLEAVED,
                                                           wave.channels, wave.rate, 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Writes the frames in small pieces so that a stop is noticed soon; drains unless stopped.
void Play(snd_pcm_t* pcm, const Wave& wave, Playback& playback) {
    const size_t frameBytes = wave.channels * wave.bits / 8;
    const snd_pcm_uframes_t frames = wave.data.size() / frameBytes;
    snd_pcm_uframes_t at = 0;
    while (at < frames && !playback.stop) {
        const snd_pcm_uframes_t count = std::min<snd_pcm_uframes_t>(1024, frames - at);
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, wave.data.data() + at * frameBytes, count);
        if (written == -EAGAIN) continue;
        if (written < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) break;
            continue;
        }
        at += static_cast<snd_pcm_uframes_t>(written);
    }
    if (playback.stop)
        snd_pcm_drop(pcm);
    else
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    playback.done = true;
}

} // namespace

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
    if (!sound) {
        StopCurrent();
        return TRUE;
    }
    if (!(flags & SND_FILENAME) || (flags & (SND_MEMORY | SND_ALIAS | SND_LOOP))) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (flags & SND_NOSTOP) {
        std::lock_guard hold(ThePlayer().lock);
        if (ThePlayer().current && !ThePlayer().current->done) return FALSE;
    }
    auto wave = zt::win::detail::ReadWave(zt::win::NativePath(sound));
    if (!wave) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    StopCurrent();
    snd_pcm_t* pcm = OpenDevice(*wave);
    if (!pcm) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    auto playback = std::make_shared<Playback>();
    // The player thread exists before the playback is published, so a stop always joins it.
    if (flags & SND_ASYNC) {
        zt::win::StopSignalsBlocked blocked;
        playback->thread = std::thread([pcm, w = std::move(*wave), p = playback.get()] { Play(pcm, w, *p); });
    }
    {
        std::lock_guard hold(ThePlayer().lock);
        ThePlayer().current = playback;
    }
    if (flags & SND_ASYNC) return TRUE;
    Play(pcm, *wave, *playback);
    std::lock_guard hold(ThePlayer().lock);
    if (ThePlayer().current == playback) ThePlayer().current.reset();
    return TRUE;
}
