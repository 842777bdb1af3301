#include "snow/lookinforce.h"

#include <cmath>
#include <cstring>

#include "vardsnow/logger.h"

namespace {

constexpr int kKnobs = kVardSnowLookKnobCount;  // the floats after `size`
constexpr uint32_t kLargestRecord = 4096;  // bytes: far beyond any record to come, and no caller's memory cleared by accident

// Writers take turns: VardSnowSetLook holds this while it writes.
uint32_t writerLock = 0;

// The record in force for VardSnowGetLook, under a sequence count. Even:
// the words are whole. Odd: a writer is at work.
uint32_t lookSequence = 0;
uint32_t lookWords[kKnobs] = {};  // each knob's bits, read and written atomically

// The render thread's way in: three copies of the knobs. The render thread
// owns one, the writer holding the lock owns one, and the third is the
// newest whole record, its index in `newest` with kFresh set until the
// render thread takes it. A writer fills its own copy and swaps it in with
// one exchange; the render thread swaps its own for the newest with one
// exchange, and never waits, however often writers come.
constexpr uint32_t kFresh = 4;
uint32_t copies[3][kKnobs] = {};
uint32_t newest = 0;      // index, | kFresh while not taken
uint32_t writerCopy = 1;  // under writerLock
uint32_t renderCopy = 2;  // [render thread] only

// The copy the render thread took last, under a sequence count; its one
// writer is the render thread, at most once a frame and only when the look
// changed, so a read waits at most for those few stores.
uint32_t takenSequence = 0;
uint32_t takenWords[kKnobs] = {};

// Tries of the record in force before VardSnowGetLook answers with the copy
// the render thread took last.
constexpr int kGetTries = 64;

// One consistent read of a sequence and its words; false while a writer
// is at work or moved the count meanwhile.
bool TryRead(const uint32_t& sequence, const uint32_t (&source)[kKnobs], VardSnowLook& out) {
    // Sequentially consistent throughout, without fences (which
    // ThreadSanitizer cannot follow): a word written after the count went
    // odd is never read without the second read seeing it moved.
    uint32_t words[kKnobs];
    const uint32_t before = __atomic_load_n(&sequence, __ATOMIC_SEQ_CST);
    if ((before & 1u) != 0) return false;
    for (int k = 0; k < kKnobs; ++k) words[k] = __atomic_load_n(&source[k], __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&sequence, __ATOMIC_SEQ_CST) != before) return false;
    out.size = sizeof(VardSnowLook);
    memcpy(&out.windX, words, sizeof words);
    return true;
}

// Writes `words` under a sequence count that only this thread moves.
void WriteSequenced(uint32_t& sequence, uint32_t (&target)[kKnobs], const uint32_t (&words)[kKnobs]) {
    const uint32_t seen = __atomic_load_n(&sequence, __ATOMIC_RELAXED);
    __atomic_store_n(&sequence, seen + 1, __ATOMIC_SEQ_CST);
    for (int k = 0; k < kKnobs; ++k) __atomic_store_n(&target[k], words[k], __ATOMIC_SEQ_CST);
    __atomic_store_n(&sequence, seen + 2, __ATOMIC_SEQ_CST);
}

bool SizeIsGood(uint32_t size) { return size >= 4 && size <= kLargestRecord && size % 4 == 0; }

}  // namespace

bool TakeAndPublishLook(VardSnowLook& copy) {
    if ((__atomic_load_n(&newest, __ATOMIC_ACQUIRE) & kFresh) != 0) {
        renderCopy = __atomic_exchange_n(&newest, renderCopy, __ATOMIC_ACQ_REL) & 3u;
    }
    const uint32_t(&words)[kKnobs] = copies[renderCopy];
    uint32_t had[kKnobs];
    memcpy(had, &copy.windX, sizeof had);
    copy.size = sizeof(VardSnowLook);
    memcpy(&copy.windX, words, sizeof words);
    // The render thread alone writes the published copy, so it holds what
    // `copy` held: only a changed look is published again. (A loop, not
    // memcmp: the library imports nothing more for it.)
    int first = 0;  // the first word that changed; kKnobs: none
    while (first < kKnobs && words[first] == had[first]) ++first;
    if (first == kKnobs) return false;
    WriteSequenced(takenSequence, takenWords, words);
    return true;
}

int VardSnowSetLook(const VardSnowLook* look) {
    if (look == nullptr) {
        logger->Error("VardSnowSetLook: no record (null): the look in force stays");
        return -1;
    }
    uint32_t size;
    memcpy(&size, look, sizeof size);
    if (!SizeIsGood(size)) {
        logger->Error("VardSnowSetLook: size %u is not a multiple of 4 from 4 to 4096: the look in force stays", size);
        return -1;
    }
    // What the caller did not send counts as 0; what VardSnow does not know
    // is not read.
    VardSnowLook taken{};
    memcpy(&taken, look, size < sizeof taken ? size : sizeof taken);
    for (int k = 0; k < kKnobs; ++k) {
        const float v = VardSnowLookGet(taken, k);
        if (!std::isfinite(v) || !VardSnowLookTakes(k, v)) {
            const VardSnowLookKnob& r = kVardSnowLookKnobs[k];
            logger->Error("VardSnowSetLook: %s = %g is outside %g to %g%s: the look in force stays", r.field,
                          static_cast<double>(v), static_cast<double>(r.lo), static_cast<double>(r.hi),
                          r.zeroAllowed ? " (or 0)" : "");
            return -1;
        }
    }
    uint32_t words[kKnobs];
    memcpy(words, reinterpret_cast<const unsigned char*>(&taken) + 4, sizeof words);
    while (__atomic_exchange_n(&writerLock, 1u, __ATOMIC_ACQUIRE) != 0) {
        while (__atomic_load_n(&writerLock, __ATOMIC_RELAXED) != 0) {
        }
    }
    WriteSequenced(lookSequence, lookWords, words);
    memcpy(copies[writerCopy], words, sizeof words);
    writerCopy = __atomic_exchange_n(&newest, writerCopy | kFresh, __ATOMIC_ACQ_REL) & 3u;
    __atomic_store_n(&writerLock, 0u, __ATOMIC_RELEASE);
    return 0;
}

int VardSnowGetLook(VardSnowLook* look) {
    if (look == nullptr) return -1;
    uint32_t size;
    memcpy(&size, look, sizeof size);
    if (!SizeIsGood(size)) return -1;
    // Writers that keep the record busy cannot hold the caller: after a
    // bound, the render thread's last copy, which is always whole.
    VardSnowLook now{};
    bool got = false;
    for (int attempt = 0; attempt < kGetTries && !got; ++attempt) got = TryRead(lookSequence, lookWords, now);
    while (!got) got = TryRead(takenSequence, takenWords, now);
    // Field by field up to the caller's size: VardSnow's own, then zeros.
    unsigned char* out = reinterpret_cast<unsigned char*>(look);
    const size_t known = sizeof now - 4;
    const size_t wanted = size - 4;
    memcpy(out + 4, reinterpret_cast<const unsigned char*>(&now) + 4, wanted < known ? wanted : known);
    if (wanted > known) memset(out + 4 + known, 0, wanted - known);
    return 0;
}

FrameLook MakeFrameLook(const VardSnowLook& knobs) {
    FrameLook f{};
    f.knobs = knobs;
    f.size = knobs.flakeSize != 0.0f ? knobs.flakeSize : 1.0f;
    f.motion = knobs.windX != 0.0f || knobs.windY != 0.0f || knobs.fallSpread != 0.0f;
    f.fades = VardSnowLookFades(knobs);
    f.perVertex = VardSnowLookNeedsEachFlakesVertices(knobs);
    return f;
}

namespace {

// w(t) = 1 - 2 S(1 - |2 frac(t) - 1|), S(x) = x x (3 - 2 x): a smooth wave
// from 1 to -1 and back over one unit of t.
float Wave(double t) {
    // Truncation through int64_t, kept in its range: from 2^52 on every
    // double is whole, so the phase is 0 there as the truncation would give
    // it; a NaN stays NaN.
    const bool inRange = t > -0x1p62 && t < 0x1p62;
    const double whole = inRange ? static_cast<double>(static_cast<int64_t>(t)) : t;
    const auto phase = static_cast<float>(t - whole);
    float tri = 2.0f * phase - 1.0f;
    if (tri < 0.0f) tri = -tri;
    const float x = 1.0f - tri;
    const float smooth = (x * x) * (3.0f - 2.0f * x);
    return 1.0f - 2.0f * smooth;
}

}  // namespace

float GustFactor(double t, float gust) {
    const float g = 0.6f * Wave(t / 613.0) + 0.4f * Wave(t / 241.0);
    return 1.0f + gust * g;
}
