#include "sound/sndplay.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "qm/dbglog.h"
#include "res/resacc.h"
#include "sound/mixer.h"

namespace {

struct PlayRecord {
  SoundSample* sample = nullptr;  // referenced
  SoundMixer* mixer = nullptr;
  SoundEndFn end = nullptr;
  void* user = nullptr;
  int32_t id = 0;
  std::vector<uint8_t> data;
  bool ended = false;
};

std::mutex g_lock;
std::vector<PlayRecord*> g_records;
std::vector<PlayRecord*> g_unfreed;  // data still seen by a mixer being released

void PlayEnded(SoundSample* sample, void* user) {
  auto* r = static_cast<PlayRecord*>(user);
  SoundEndFn end;
  void* endUser;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    r->ended = true;
    end = r->end;
    endUser = r->user;
  }
  if (end) end(sample, endUser);
}

// The number of references other than ours.
int OthersHolding(SoundSample* s) {
  int n = static_cast<int>(s->AddRef());
  s->Release();
  return n - 2;
}

}  // namespace

SoundSample* SoundPlayResource(SoundMixer* mixer, int32_t id, SoundEndFn end, void* user) {
  if (!mixer || id <= 0 || id > 0xFFFF) return nullptr;
  SoundPlaySweep();
  auto* image = static_cast<const uint8_t*>(ResLock(static_cast<uint32_t>(id)));
  if (!image) {
    MonoPrintf("sound resource %d is missing\n", id);
    return nullptr;
  }
  uint32_t size = ResSize(static_cast<uint32_t>(id));
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  SoundFormat format;
  int rc = SndCrackHeader(image, size, &data, &bytes, &frames, &format);
  if (rc != kSndHeaderOk) {
    MonoPrintf("error cracking header\n");
    MonoPrintf("sound resource %d: %s\n", id, SndCrackHeaderMessage(rc));
    ResUnlockById(static_cast<uint32_t>(id));
    return nullptr;
  }
  auto* r = new PlayRecord;
  r->data.assign(data, data + bytes);
  ResUnlockById(static_cast<uint32_t>(id));
  r->mixer = mixer;
  r->end = end;
  r->user = user;
  r->id = id;
  SoundSample* s = mixer->CreateSample(kSampleKindStatic, r->data.data(), bytes, frames, &format);
  if (!s) {
    MonoPrintf("sound resource %d: the mixer cannot play its format\n", id);
    delete r;
    return nullptr;
  }
  s->AddRef();  // ours: the data must outlive every other holder
  r->sample = s;
  s->SetEndCallback(PlayEnded, r);
  std::lock_guard<std::mutex> lock(g_lock);
  g_records.push_back(r);
  return s;
}

void SoundPlayDisown(SoundSample* sample) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (PlayRecord* r : g_records)
    if (r->sample == sample) r->end = nullptr;
}

int32_t SoundResourceOf(SoundSample* sample) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (PlayRecord* r : g_records)
    if (r->sample == sample) return r->id;
  return 0;
}

void SoundPlaySweep() {
  std::vector<PlayRecord*> gone;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (size_t i = 0; i < g_records.size();) {
      PlayRecord* r = g_records[i];
      if (OthersHolding(r->sample) <= 0) {
        gone.push_back(r);
        g_records.erase(g_records.begin() + static_cast<ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  for (PlayRecord* r : gone) {
    r->sample->SetEndCallback(nullptr, nullptr);
    r->sample->Release();
    delete r;
  }
}

void SoundPlayDetachMixer(SoundMixer* mixer) {
  std::vector<PlayRecord*> mine;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (size_t i = 0; i < g_records.size();) {
      if (g_records[i]->mixer == mixer) {
        mine.push_back(g_records[i]);
        g_records.erase(g_records.begin() + static_cast<ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  for (PlayRecord* r : mine) {
    r->sample->SetEndCallback(nullptr, nullptr);
    r->sample->Release();
    r->sample = nullptr;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  g_unfreed.insert(g_unfreed.end(), mine.begin(), mine.end());
}

void SoundPlayFreeData() {
  std::lock_guard<std::mutex> lock(g_lock);
  for (PlayRecord* r : g_unfreed) delete r;
  g_unfreed.clear();
}

int SoundPlayLiveCount() {
  std::lock_guard<std::mutex> lock(g_lock);
  return static_cast<int>(g_records.size());
}
