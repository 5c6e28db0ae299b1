// The writer's graph: the push source rendered into the AVI mux and file writer, fed from the
// frames and sound the host pushes.
#include "PushImageAVIData.h"

#include "ImageHelpers.h"
#include "PushImageSource.h"

#include <dshow/file_output.h>
#include <afx/cfile.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Frames waiting for the video stream before a push waits for room.
constexpr size_t kMostQueuedFrames = 8;
// A push that waited for room goes on once the queue is down to this many: the host and the
// streaming thread then hand over once every few frames, not at every frame.
constexpr size_t kResumeAt = kMostQueuedFrames / 2;
// The longest a push waits for room, Sync for delivery and a finish for the file.
constexpr auto kLongestWait = std::chrono::seconds(10);

template <class T> void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

void SetPull(IBaseFilter* filter, bool video, PullCallback callback, void* user) {
    CPushImageSource* source = PushImageSourceOf(filter);
    if (!source) return;
    CPushImagePinBase* pin = video ? static_cast<CPushImagePinBase*>(source->videoPin)
                                   : static_cast<CPushImagePinBase*>(source->audioPin);
    if (pin) pin->SetPullCallback(callback, user);
    source->Release();
}

void SetLend(IBaseFilter* filter, LendCallback lend, GiveBackCallback giveBack, void* user) {
    CPushImageSource* source = PushImageSourceOf(filter);
    if (!source) return;
    if (source->videoPin) source->videoPin->SetLendCallback(lend, giveBack, user);
    source->Release();
}

// Frame memory kept between files and writers: a fresh block of frame size costs a page fault for
// each of its pages, which took a tenth of a short file's time. A finished file's frames are kept
// here for the next one, within a bound; the rest are freed.
class KeptFrames {
public:
    // Never destroyed: a writer may be destroyed after static destruction has begun.
    static KeptFrames& Instance() {
        static KeptFrames* kept = new KeptFrames;
        return *kept;
    }

    // A kept frame of at least `bytes` capacity, or an empty vector.
    std::vector<unsigned char> Take(size_t bytes) {
        std::lock_guard guard(lock);
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].capacity() < bytes) continue;
            std::vector<unsigned char> frame = std::move(frames[i]);
            frames.erase(frames.begin() + static_cast<ptrdiff_t>(i));
            keptBytes -= frame.capacity();
            return frame;
        }
        return {};
    }

    void Keep(std::vector<unsigned char>&& frame) {
        const size_t bytes = frame.capacity();
        std::lock_guard guard(lock);
        if (bytes == 0 || frames.size() >= kMostFrames || keptBytes + bytes > kMostBytes) return;
        keptBytes += bytes;
        frames.push_back(std::move(frame));
    }

private:
    // Enough for a file's queue and the frames with its pins.
    static constexpr size_t kMostFrames = kMostQueuedFrames + 2;
    static constexpr size_t kMostBytes = size_t(64) << 20;
    std::mutex lock;
    std::vector<std::vector<unsigned char>> frames;
    size_t keptBytes = 0;
};

// Grows a new or existing file to bytes before the mux opens it; failures are of no consequence.
void PreAllocate(const CString& name, __int64 bytes) {
    CFile file;
    if (!file.Open(name, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite)) return;
    LARGE_INTEGER size;
    size.QuadPart = bytes;
    if (SetFilePointerEx(file.m_hFile, size, nullptr, FILE_BEGIN)) SetEndOfFile(file.m_hFile);
    file.Close();
}

} // namespace

CPushImageAVIData::CPushImageAVIData(CPushImageAVI* o) : owner(o) {
    for (int i = 0; i < 256; ++i)
        grey[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
}

CPushImageAVIData::~CPushImageAVIData() {
    CSingleLock guard(&lock, TRUE);
    ReleaseGraphLocked();
}

WAVEFORMATEX CPushImageAVIData::StoredFormat() const {
    WAVEFORMATEX format{};
    std::memcpy(&format, soundFormat, sizeof soundFormat);
    return format;
}

bool CPushImageAVIData::SetFile(const CString& name, float fps, bool flag) {
    CSingleLock guard(&lock, TRUE);
    // A rate that is not positive has no frame duration.
    if (!(fps > 0)) return false;
    // A stopped graph is kept as well: releasing it would let the next image start its finished
    // file again.
    if (builder && control && name == fileName && fps == frameRate) return true;
    ReleaseGraphLocked();
    fileName = name;
    frameRate = fps;
    fileFlag = flag;
    return !fileName.IsEmpty();
}

int CPushImageAVIData::VideoLend(void* user, double, double, BYTE** frame, LONG* size) {
    auto* self = static_cast<CPushImageAVIData*>(user);
    std::unique_lock guard(self->queueLock);
    self->queueChanged.wait(guard, [&] { return !self->frames.empty() || self->ending; });
    if (self->frames.empty()) return 2; // ending with nothing left: end of stream
    // Moving a vector keeps its memory where it is.
    self->lentFrames.push_back(std::move(self->frames.front()));
    self->frames.pop_front();
    *frame = self->lentFrames.back().data();
    *size = static_cast<LONG>(self->lentFrames.back().size());
    // Only a push waiting for room (or Sync) wants to know, and only once the queue is down to
    // kResumeAt.
    const bool wake = self->frames.size() == kResumeAt || self->frames.empty();
    guard.unlock();
    if (wake) self->queueChanged.notify_all();
    return 0;
}

void CPushImageAVIData::VideoGiveBack(void* user, BYTE* frame) {
    auto* self = static_cast<CPushImageAVIData*>(user);
    {
        std::lock_guard guard(self->queueLock);
        auto lent = std::find_if(self->lentFrames.begin(), self->lentFrames.end(),
                                 [&](const std::vector<unsigned char>& f) { return f.data() == frame; });
        if (lent == self->lentFrames.end()) return;
        if (self->spareFrames.size() < kMostQueuedFrames) self->spareFrames.push_back(std::move(*lent));
        self->lentFrames.erase(lent);
        // Only Sync waits for the lent frames, and only for the last.
        if (!self->lentFrames.empty()) return;
    }
    self->queueChanged.notify_all();
}

int CPushImageAVIData::AudioPull(void* user, double, double, unsigned char* buffer, int size) {
    auto* self = static_cast<CPushImageAVIData*>(user);
    const size_t wanted = static_cast<size_t>(std::max(size, 0));
    std::unique_lock guard(self->queueLock);
    self->queueChanged.wait(guard, [&] { return self->sound.size() >= wanted || self->ending; });
    if (self->sound.empty() || wanted == 0) return 2;
    // The last piece of a finished stream is padded with silence to a whole sample.
    const size_t n = std::min(wanted, self->sound.size());
    std::memcpy(buffer, self->sound.data(), n);
    const WAVEFORMATEX format = self->StoredFormat();
    if (n < wanted) std::memset(buffer + n, format.wBitsPerSample == 8 ? 0x80 : 0, wanted - n);
    self->sound.erase(self->sound.begin(), self->sound.begin() + static_cast<ptrdiff_t>(n));
    self->queueChanged.notify_all();
    return 0;
}

bool CPushImageAVIData::BuildGraphLocked(CImage& picture) {
    ReleaseGraphLocked();
    if (fileName.IsEmpty()) return false;
    auto fail = [&] {
        ReleaseGraphLocked();
        return false;
    };
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))) ||
        FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder))) ||
        FAILED(builder->SetFiltergraph(graph)))
        return fail();
    source = NewPushImageSourceFilter();
    if (!source) return fail();

    const WAVEFORMATEX format = StoredFormat();
    const bool withSound = format.nAvgBytesPerSec != 0;
    if (withSound) audioSource = source;
    {
        std::lock_guard guard(queueLock);
        KeepFramesLocked();
        sound.clear();
        ending = false;
        ownVideo = videoPull == nullptr;
        ownAudio = withSound && audioPull == nullptr;
        // One sound sample: the host's chunk size, else a frame's worth, in whole blocks.
        size_t bytes = soundChunk > 0 ? static_cast<size_t>(soundChunk)
                                      : static_cast<size_t>(format.nAvgBytesPerSec / frameRate);
        if (format.nBlockAlign)
            bytes = std::max<size_t>(format.nBlockAlign, bytes / format.nBlockAlign * format.nBlockAlign);
        soundBuffer = withSound ? bytes : 0;
    }
    SetPull(source, true, ownVideo ? nullptr : videoPull, ownVideo ? nullptr : videoPullUser);
    if (ownVideo) SetLend(source, &VideoLend, &VideoGiveBack, this);
    SetPull(source, false, ownAudio ? &AudioPull : audioPull, ownAudio ? this : audioPullUser);
    SetImageType(source, imageType);
    if (!SetPinFrameRate(source, frameRate)) return fail();
    if (FAILED(graph->AddFilter(source, L"Source"))) return fail();

    // Our own stream takes the first frame from the queue like every other, and the source only its
    // format: encoding the picture and the pin's copy of it took longer than a short file's frames.
    std::vector<unsigned char> first;
    const bool lendFirst = ownVideo && BmpHeadersOf(picture, encoded);
    if (lendFirst) {
        first = SpareFrameLocked(DibStride(picture.GetWidth(), picture.GetBPP()) *
                                 static_cast<size_t>(picture.GetHeight()));
        if (!DibBitsOf(picture, first)) return fail();
    } else if (!EncodeImageBytes(picture, encoded, 0)) {
        return fail();
    }
    if (withSound && !SourcePostSound(source, &format, nullptr, static_cast<DWORD>(soundBuffer), 0))
        return fail();
    if (!SourcePostImage(source, encoded.data(), static_cast<DWORD>(encoded.size()), 0)) return fail();
    if (lendFirst) {
        std::lock_guard guard(queueLock);
        frames.push_back(std::move(first));
    }

    if (preAlloc > 0) PreAllocate(fileName, preAlloc);
    if (FAILED(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, fileName, &mux, &sink)) || !mux) return fail();
    if (FAILED(mux->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void**>(&configMux)))) return fail();
    configMux->SetOutputCompatibilityIndex(FALSE);
    configMux->SetMasterStream(0);

    if (withSound) {
        IConfigInterleaving* interleaving = nullptr;
        if (FAILED(mux->QueryInterface(IID_IConfigInterleaving, reinterpret_cast<void**>(&interleaving))))
            return fail();
        interleaving->put_Mode(INTERLEAVE_FULL);
        REFERENCE_TIME interleave = 0, preroll = 0;
        interleaving->get_Interleaving(&interleave, &preroll);
        interleave = static_cast<REFERENCE_TIME>(10000000.0f / frameRate + 0.5f); // one frame
        interleaving->put_Interleaving(&interleave, &preroll);
        interleaving->Release();
    }
    if (FAILED(builder->RenderStream(nullptr, &MEDIATYPE_Video, source, nullptr, mux))) return fail();
    if (withSound && FAILED(builder->RenderStream(nullptr, &MEDIATYPE_Audio, source, nullptr, mux)))
        return fail();

    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) ||
        FAILED(graph->QueryInterface(IID_IAMGraphStreams, reinterpret_cast<void**>(&graphStreams))) ||
        FAILED(graphStreams->SyncUsingStreamOffset(TRUE)))
        return fail();

    width = picture.GetWidth();
    height = picture.GetHeight();
    bitsPerPixel = picture.GetBPP();
    started = SUCCEEDED(control->Run());
    if (!started) return fail();
    return true;
}

void CPushImageAVIData::FinishLocked() {
    if (!control) return;
    if (started) {
        bool all;
        {
            std::lock_guard guard(queueLock);
            ending = true;
            all = ownVideo && (ownAudio || !audioSource);
        }
        queueChanged.notify_all();
        // Our own streams end once they have delivered what was pushed; the mux then finishes
        // the file. A host's pull callback ends its stream when it likes: Stop finishes it then.
        IMediaEvent* events = nullptr;
        if (all && SUCCEEDED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)))) {
            LONG code = 0;
            events->WaitForCompletion(
                static_cast<LONG>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait).count()),
                &code);
            events->Release();
        }
    } else {
        std::lock_guard guard(queueLock);
        ending = true;
    }
    queueChanged.notify_all();
    control->Stop();
    started = false;
}

void CPushImageAVIData::ReleaseGraphLocked() {
    FinishLocked();
    started = false;
    ReleaseAndClear(configMux);
    ReleaseAndClear(graphStreams);
    ReleaseAndClear(control);
    if (source) {
        // The pins must not call back into this object after it is gone.
        SetPull(source, true, nullptr, nullptr);
        SetPull(source, false, nullptr, nullptr);
        SetLend(source, nullptr, nullptr, nullptr);
    }
    ReleaseAndClear(source);
    ReleaseAndClear(sink);
    ReleaseAndClear(mux);
    ReleaseAndClear(builder);
    ReleaseAndClear(graph);
    audioSource = nullptr;
    encoded.clear();
    width = height = bitsPerPixel = 0;
    std::lock_guard guard(queueLock);
    KeepFramesLocked();
    lentFrames.clear();
    sound.clear();
}

void CPushImageAVIData::KeepFramesLocked() {
    for (auto& frame : frames)
        KeptFrames::Instance().Keep(std::move(frame));
    for (auto& frame : spareFrames)
        KeptFrames::Instance().Keep(std::move(frame));
    frames.clear();
    spareFrames.clear();
}

std::vector<unsigned char> CPushImageAVIData::SpareFrameLocked(size_t bytes) {
    {
        std::lock_guard guard(queueLock);
        if (!spareFrames.empty()) {
            std::vector<unsigned char> frame = std::move(spareFrames.back());
            spareFrames.pop_back();
            return frame;
        }
    }
    return KeptFrames::Instance().Take(bytes);
}

bool CPushImageAVIData::QueueFrameLocked(std::vector<unsigned char>&& bits) {
    std::unique_lock guard(queueLock);
    // A host faster than the file waits for room rather than piling frames up.
    if (frames.size() >= kMostQueuedFrames &&
        !queueChanged.wait_for(guard, kLongestWait, [&] { return frames.size() <= kResumeAt || ending; }))
        return false;
    if (ending) return false;
    frames.push_back(std::move(bits));
    guard.unlock();
    queueChanged.notify_all();
    return true;
}

bool CPushImageAVIData::PutImageLocked(CImage& picture, double t) {
    if (picture.IsNull()) return false;
    if (!source) return BuildGraphLocked(picture);
    // Another shape would need a new file: the one being written is kept whole instead.
    if (picture.GetWidth() != width || picture.GetHeight() != height || picture.GetBPP() != bitsPerPixel)
        return false;
    // A stopped recording takes no more frames.
    if (!started) return false;
    if (!ownVideo) {
        if (!EncodeImageBytes(picture, encoded, 0)) return false;
        return SourcePostImage(source, encoded.data(), static_cast<DWORD>(encoded.size()), t);
    }
    // A kept frame of the picture's size, so that taking its bits reuses it rather than growing it.
    std::vector<unsigned char> bits =
        SpareFrameLocked(DibStride(width, bitsPerPixel) * static_cast<size_t>(height));
    if (!DibBitsOf(picture, bits)) return false;
    return QueueFrameLocked(std::move(bits));
}

bool CPushImageAVIData::PutBits(const void* bits, int w, int h, int bpp, double t) {
    CSingleLock guard(&lock, TRUE);
    if (!bits || w <= 0 || h <= 0) return false;
    if (source && started && ownVideo && w == width && h == height && bpp == bitsPerPixel) {
        // Straight into the queue, rows padded as the stream carries them.
        const size_t row = static_cast<size_t>(w) * static_cast<size_t>(bpp) / 8;
        const size_t stride = DibStride(w, bpp);
        const auto* from = static_cast<const unsigned char*>(bits);
        std::vector<unsigned char> frame = SpareFrameLocked(stride * static_cast<size_t>(h));
        if (row == stride) { // no padding: one copy, without clearing the frame first
            frame.assign(from, from + stride * static_cast<size_t>(h));
            return QueueFrameLocked(std::move(frame));
        }
        frame.resize(stride * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            std::memcpy(frame.data() + stride * y, from + row * y, row);
            std::memset(frame.data() + stride * y + row, 0, stride - row);
        }
        return QueueFrameLocked(std::move(frame));
    }
    if (!ImageFromRawBits(image, bits, w, h, bpp)) return false;
    if (bpp == 8) image.SetColorTable(0, 256, grey);
    return PutImageLocked(image, t);
}

bool CPushImageAVIData::PutSound(const WAVEFORMATEX* format, const void* data, int size, double t) {
    CSingleLock guard(&lock, TRUE);
    if (!format || size < 0) return false;
    // Only PCM is carried: the stream's type says PCM whatever the format.
    if (format->wFormatTag != WAVE_FORMAT_PCM || !format->nBlockAlign || !format->nAvgBytesPerSec)
        return false;
    if (!audioSource || !started) {
        std::memcpy(soundFormat, format, sizeof soundFormat);
        soundChunk = size;
        return false;
    }
    // The running stream keeps the format it was built with.
    if (std::memcmp(soundFormat, format, 16) != 0) return false;
    soundChunk = size;
    if (!ownAudio)
        return SourcePostSound(source, format, static_cast<const BYTE*>(data), static_cast<DWORD>(size), t);
    if (!data || size == 0) return false;
    {
        std::lock_guard queue(queueLock);
        const auto* p = static_cast<const unsigned char*>(data);
        sound.insert(sound.end(), p, p + size);
    }
    queueChanged.notify_all();
    return true;
}

bool CPushImageAVIData::Stop() {
    CSingleLock guard(&lock, TRUE);
    FinishLocked();
    return true;
}

void CPushImageAVIData::Sync() {
    CSingleLock guard(&lock, TRUE);
    if (!started) return;
    std::unique_lock queue(queueLock);
    queueChanged.wait_for(queue, kLongestWait, [&] {
        return ending || (frames.empty() && lentFrames.empty() && (!ownAudio || sound.size() < soundBuffer));
    });
}
