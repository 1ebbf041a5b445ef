/*
 * Plays one sound in one of two ways: through a device buffer while it holds a mixer channel, or
 * virtually, with a clock that works out where the sound would be. StartInner chooses between
 * them, Realize takes a channel and buffer, and Virtualize and Devirtualize move a running sound
 * across without losing its position. Data enters through WriteRegions, either once for a static
 * buffer or again and again for a stream's ring. State changes run under the mixer's recursive
 * lock, which callbacks are also called under, so they can call back into the sample.
 */
#include "sound/sample.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "sound/mixer.h"

const GUID IID_SoundSample = QmGuid(0x10);

// Rises from silence to full level over 64 entries. SoundVolumeToDevice reaches the last one with
// 127 / 2 = 63, so the table's length and that limit belong together.
const int32_t kSoundVolumeTable[64] = {
    -10000, -9185, -8437, -7750, -7118, -6537, -6004, -5513, -5063, -4649, -4268, -3918, -3597,
    -3302,  -3030, -2781, -2551, -2341, -2147, -1969, -1806, -1655, -1517, -1390, -1274, -1166,
    -1068,  -977,  -894,  -818,  -747,  -683,  -561,  -510,  -464,  -421,  -383,  -347,  -314,
    -285,   -257,  -232,  -209,  -188,  -169,  -152,  -135,  -121,  -107,  -95,   -83,   -73,
    -64,    -55,   -47,   -40,   -33,   -27,   -21,   -16,   -11,   -7,    -3,    0};

// Two scales meet here. A sum of 0 or more is a step from 0 to 127, two steps to a table entry:
// 100 picks entry 50, which is -83, and anything above 127 gives 0. A negative sum is already a
// device level and is only held within -10000 to -1.
int32_t SoundVolumeToDevice(int32_t total) {
  if (total >= 0) return kSoundVolumeTable[std::min(total, 127) / 2];
  return std::clamp(total, -10000, -1);
}

// The 64-bit parameters let two full 32-bit values be added without overflow before the result is
// limited.
int32_t SoundVolumeSum(int64_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

namespace {

std::atomic<int32_t> gSampleSerial{0};

using Lock = std::lock_guard<std::recursive_timed_mutex>;

struct CopyCursor {
  const uint8_t* data;
};

// Called once for each locked region. The cursor moves on each time, so a write split by the end
// of the ring continues in the second region where the first stopped.
const void* CopyProducer(void* user, void*, uint32_t size) {
  auto* c = static_cast<CopyCursor*>(user);
  const uint8_t* p = c->data;
  c->data += size;
  return p;
}

}  // namespace

SoundSample::SoundSample(SoundMixer* mixer, int kind) : mixer_(mixer), kind_(kind) {
  serial_ = ++gSampleSerial;
  mixer_->Event(this, kSndEvCreated);
}

// Unlinks the sample first, so that no search or pass finds it while the events and callbacks
// below run. SampleDestroyedWithChannel comes after the buffer has been released, because the
// callback it leads to may claim the channel for another sample at once.
SoundSample::~SoundSample() {
  Lock lock(mixer_->mutex_);
  state_ = kSampleDestroyed;
  mixer_->Unlink(this);
  if (buffer_) {
    mixer_->Event(this, kSndEvBufferGiven);
    platform::SoundBufferRelease(buffer_);
    buffer_ = nullptr;
    flags_ &= static_cast<uint8_t>(~kSndFlagHasChannel);
    mixer_->Event(this, kSndEvDestroyedReal);
    mixer_->SampleDestroyedWithChannel();
  } else {
    mixer_->Event(this, kSndEvDestroyedVirtual);
  }
  if (dump_) std::fclose(dump_);
  for (Ramp*& r : ramps_) {
    delete r;
    r = nullptr;
  }
}

void SoundSample::Destroy() { delete this; }

HRESULT SoundSample::QueryInterface(const GUID* iid, void** out) {
  if (IsEqualGUID(iid, &IID_SoundSample) || IsEqualGUID(iid, &IID_IUnknown)) {
    *out = this;
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG SoundSample::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG SoundSample::Release() {
  // Under the mixer's lock: the mixing thread and the ramp timer take their
  // references under it, so none of them can pick up a sample whose count has
  // already reached 0 and is waiting to be unlinked.
  std::lock_guard<std::recursive_timed_mutex> lock(mixer_->mutex_);
  int32_t left = --refs_;
  // The guard refers to the mixer's mutex, not to the sample, so it can still unlock after the
  // deletion. The mixer must therefore outlive its samples.
  if (left == 0) delete this;
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

// Packs the three flag bytes into the word that the kSndFlag constants describe. Bits 2 and 4 of
// flags2_ become kSndFlagInFinish and kSndFlagDrained; bits 1 and 2 of flags3_ become
// kSndFlagStopRequested and kSndFlagResync.
uint32_t SoundSample::FlagWord() const {
  return flags_ | (static_cast<uint32_t>(flags2_) << 8) | (static_cast<uint32_t>(flags3_) << 16);
}

platform::PcmFormat SoundSample::Pcm() const {
  return platform::PcmFormat{static_cast<uint32_t>(format_.framesPerSecond),
                             static_cast<uint16_t>(format_.bitsPerSample),
                             static_cast<uint16_t>(format_.channels)};
}

// --- channels ------------------------------------------------------------------

bool SoundSample::Realize() {
  // Does nothing for a sample that has its channel. Otherwise TakeChannel may ask the steal
  // callback, and on false the sample is left without a buffer for the caller to deal with.
  if (HasChannel()) return true;
  if (!mixer_->device_ || bufferBytes_ < bytesPerFrame_) return false;
  if (!mixer_->TakeChannel(this)) return false;
  platform::SoundBufferDesc desc;
  desc.format = Pcm();
  // Cut to whole frames: 202 bytes at 4 bytes a frame become 200.
  desc.bytes = bufferBytes_ / bytesPerFrame_ * bytesPerFrame_;
  desc.spatial = (kind_ & kSampleKind3D) != 0;
  buffer_ = platform::SoundBufferCreate(mixer_->device_, desc);
  if (!buffer_) {
    // The channel was not used: it goes back at once.
    mixer_->ChannelReturned();
    return false;
  }
  mixer_->Event(this, kSndEvBufferTaken);
  mixer_->Unlink(this);
  mixer_->LinkHead(mixer_->real_, this);
  flags_ |= kSndFlagHasChannel;
  // Worked out afresh, because group or master volume may have changed while the sample had no
  // channel.
  volumeOffset_ = SoundVolumeSum(mixer_->groupVolume_[group_], mixer_->masterVolume_);
  ApplyVolume();
  platform::SoundBufferSetPan(buffer_, std::clamp(pan_, -10000, 10000));
  platform::SoundBufferSetFrequency(buffer_, static_cast<uint32_t>(frequency_));
  Apply3D();
  // The new buffer is empty. StartInner takes a write position of 0 as the sign that a static
  // sample has to be filled again.
  writePosition_ = 0;
  return true;
}

// Moves the sample to the virtual list and raises the free count, but runs no channel-freed
// callback, unlike destruction. The play position is lost with the buffer, so Virtualize reads it
// beforehand.
void SoundSample::GiveBack() {
  if (!buffer_) return;
  platform::SoundBufferStop(buffer_);
  mixer_->Event(this, kSndEvBufferGiven);
  platform::SoundBufferRelease(buffer_);
  buffer_ = nullptr;
  mixer_->Unlink(this);
  mixer_->LinkHead(mixer_->virtual_, this);
  flags_ &= static_cast<uint8_t>(~kSndFlagHasChannel);
  mixer_->ChannelReturned();
}

void SoundSample::ApplyVolume() {
  if (buffer_) platform::SoundBufferSetVolume(buffer_, SoundVolumeToDevice(SoundVolumeSum(volume_, volumeOffset_)));
}

void SoundSample::Apply3D() {
  // Called when a buffer is new, to replay the 3D settings that the setters stored while there was
  // none.
  if (!buffer_ || !(kind_ & kSampleKind3D)) return;
  platform::SoundBufferSet3DPosition(buffer_, position3D_);
  platform::SoundBufferSet3DVelocity(buffer_, velocity3D_);
  if (coneInside_ >= 0 && coneOutside_ >= 0)
    platform::SoundBufferSetConeAngles(buffer_, static_cast<uint32_t>(coneInside_),
                                       static_cast<uint32_t>(coneOutside_));
  platform::SoundBufferSetConeOrientation(buffer_, coneOrientation_);
  platform::SoundBufferSetConeOutsideVolume(buffer_, coneOutsideVolume_);
  platform::SoundBufferSetMinMaxDistance(buffer_, minDistance_, maxDistance_);
  Set3DMode(mode3D_);
}

// --- the clock of a sample without a channel ------------------------------------

uint32_t SoundSample::ClockPosition() const {
  // Frames since clockStart_ are added to position_ only while the sample plays unpaused without a
  // channel: 300 ms at 1000 Hz add 300. The unsigned difference stays right when the millisecond
  // clock wraps. A loop wraps at the length, a one-shot stops there, and a length of 0 sets no
  // limit.
  if (state_ != kSamplePlaying || (flags_ & kSndFlagPaused) || HasChannel()) return position_;
  uint32_t elapsed = mixer_->Now() - clockStart_;
  uint64_t pos = position_ + static_cast<uint64_t>(elapsed) * static_cast<uint32_t>(std::max(frequency_, 0)) / 1000;
  if (length_ > 0) {
    if (flags_ & kSndFlagLooping) {
      pos %= length_;
    } else {
      pos = std::min<uint64_t>(pos, length_);
    }
  }
  return static_cast<uint32_t>(std::min<uint64_t>(pos, 0xFFFFFFFFu));
}

void SoundSample::AdvanceClock() {
  // The position must be taken first, since it is computed from the old clockStart_.
  position_ = ClockPosition();
  clockStart_ = mixer_->Now();
}

// --- starting and stopping --------------------------------------------------------

void SoundSample::StartInner() {
  // A paused sample is only marked as playing; Resume starts it later. A virtual one just restarts
  // its clock. The others need a channel, then data, then the cursor, and only then does the
  // device play.
  state_ = kSamplePlaying;
  if (flags_ & kSndFlagPaused) return;
  if (IsVirtual()) {
    clockStart_ = mixer_->Now();
    if (IsStream()) streamBase_ = position_ * bytesPerFrame_;
    mixer_->Event(this, kSndEvStarted);
    return;
  }
  if (!HasChannel()) {
    // A static buffer must be filled from its beginning, so the wanted start waits in
    // pendingPosition_ until the data is in; 0xFFFFFFFF means that none is waiting. A stream needs
    // no such step: its ring begins at the wanted frame, which goes into streamBase_.
    if (!IsStream()) {
      uint32_t pos = position_;
      if (length_ > 0) pos = (flags_ & kSndFlagLooping) ? pos % length_ : std::min(pos, length_);
      pendingPosition_ = pos;
      position_ = 0;
      streamBase_ = 0;
    } else {
      if (length_ > 0) position_ = std::min(position_, length_);
      streamBase_ = position_ * bytesPerFrame_;
    }
    if (!Realize()) {
      // No channel to be had: the sample plays virtually, its clock running,
      // until it is devirtualized.
      if (!IsStream() && pendingPosition_ != 0xFFFFFFFFu) position_ = pendingPosition_;
      pendingPosition_ = 0xFFFFFFFFu;
      flags_ |= kSndFlagVirtual;
      clockStart_ = mixer_->Now();
      mixer_->Event(this, kSndEvStarted);
      return;
    }
  }
  // A static buffer that is already full has no room, so playing it again asks for no data.
  uint32_t room = GetWritable();
  if (refill_ && room) {
    refill_(this, refillUser_, room);
    // The refill callback can ask GetResyncPosition where to continue, so the mark is removed only
    // after the call.
    flags3_ &= static_cast<uint8_t>(~2);
  } else if (!IsStream() && data_ && writePosition_ == 0) {
    // A static sample made from data fills a new buffer from it again.
    Write(data_, bufferBytes_);
  }
  if (!buffer_) return;  // a callback gave the channel away
  if (pendingPosition_ != 0xFFFFFFFFu) {
    uint32_t pending = pendingPosition_;
    pendingPosition_ = 0xFFFFFFFFu;
    if (length_ > 0 && pending >= length_) {
      flags3_ |= 1;  // already played out: Update ends it
      mixer_->Event(this, kSndEvStarted);
      return;
    }
    platform::SoundBufferSetCursor(buffer_, pending * bytesPerFrame_);
  }
  // A stream's buffer is a ring and has to loop on the device whatever the looping flag says.
  platform::SoundBufferPlay(buffer_, (flags_ & kSndFlagLooping) || IsStream());
  mixer_->Event(this, kSndEvStarted);
}

int SoundSample::Play() {
  Lock lock(mixer_->mutex_);
  if (state_ == kSampleDestroyed) return 0;
  // 1 means that the device is already playing this sample and nothing was changed; 0 also covers
  // a destroyed sample.
  if (buffer_ && platform::SoundBufferPlaying(buffer_)) return 1;
  if (!IsStream()) flags_ &= static_cast<uint8_t>(~kSndFlagLooping);
  StartInner();
  return 0;
}

int SoundSample::PlayLooped() {
  Lock lock(mixer_->mutex_);
  if (state_ == kSampleDestroyed) return 0;
  if (buffer_ && platform::SoundBufferPlaying(buffer_)) return 1;
  flags_ |= kSndFlagLooping;
  StartInner();
  return 0;
}

void SoundSample::Pause() {
  Lock lock(mixer_->mutex_);
  if (flags_ & kSndFlagPaused) return;
  if (!HasChannel()) {
    // Must come before the flag is set: once paused, ClockPosition returns the stored position and
    // the time since clockStart_ would be lost.
    AdvanceClock();
  } else {
    platform::SoundBufferStop(buffer_);
  }
  flags_ |= kSndFlagPaused;
}

void SoundSample::Resume() {
  Lock lock(mixer_->mutex_);
  if (!(flags_ & kSndFlagPaused)) return;
  flags_ &= static_cast<uint8_t>(~kSndFlagPaused);
  if (!HasChannel()) {
    // The clock starts from now, so the paused time does not count.
    clockStart_ = mixer_->Now();
  } else if (state_ == kSamplePlaying) {
    platform::SoundBufferPlay(buffer_, (flags_ & kSndFlagLooping) || IsStream());
  }
}

void SoundSample::Stop() {
  Lock lock(mixer_->mutex_);
  if (state_ == kSampleDestroyed) return;
  // Taken while the state is still playing, because the clock does not count in any other state.
  if (state_ == kSamplePlaying && !HasChannel()) AdvanceClock();
  if (buffer_ && platform::SoundBufferPlaying(buffer_)) platform::SoundBufferStop(buffer_);
  mixer_->Event(this, kSndEvStopped);
  // The end callback may release the last outside reference; this one keeps the sample alive until
  // the function is through.
  AddRef();
  // Stopped before the end callback, so that a callback that plays the sample
  // again is not undone.
  flags3_ &= static_cast<uint8_t>(~1);
  state_ = kSampleStopped;
  if (end_) end_(this, endUser_);
  Release();
}

void SoundSample::Virtualize() {
  Lock lock(mixer_->mutex_);
  if (IsVirtual()) return;
  // Read while the buffer is still there to ask. From here the clock carries the sound on from the
  // same frame, with the state unchanged.
  if (HasChannel()) position_ = GetPosition();
  clockStart_ = mixer_->Now();
  flags_ |= kSndFlagVirtual;
  if (buffer_) GiveBack();
}

void SoundSample::Devirtualize() {
  Lock lock(mixer_->mutex_);
  if (!IsVirtual()) return;
  if (state_ == kSamplePlaying) {
    // The clock runs up to now while still without a channel.
    AdvanceClock();
  }
  flags_ &= static_cast<uint8_t>(~kSndFlagVirtual);
  if (state_ == kSamplePlaying) {
    // Marks a resync, so that a refill callback can learn which frame to deliver next.
    flags3_ |= 2;
    // A paused sample gets its buffer filled and its cursor set, but the device is not started;
    // Resume does that.
    if (flags_ & kSndFlagPaused) {
      if (Realize()) {
        if (IsStream()) {
          streamBase_ = position_ * bytesPerFrame_;
          uint32_t room = GetWritable();
          if (refill_ && room) refill_(this, refillUser_, room);
        } else {
          if (refill_) {
            refill_(this, refillUser_, bufferBytes_);
          } else if (data_) {
            Write(data_, bufferBytes_);
          }
          if (buffer_ && position_ < length_) platform::SoundBufferSetCursor(buffer_, position_ * bytesPerFrame_);
          position_ = 0;
        }
      }
    } else {
      // Sets the virtual flag again if there is no channel to be had.
      StartInner();
    }
  }
  // StartInner has paths that return before a refill, so the mark is cleared here as well.
  flags3_ &= static_cast<uint8_t>(~2);
}

// Answers only while a resync is marked; otherwise it returns 0 and leaves the output untouched.
int SoundSample::GetResyncPosition(uint32_t* out) {
  Lock lock(mixer_->mutex_);
  if (!(flags3_ & 2)) return 0;
  *out = position_;
  return 1;
}

// An installed handler replaces the plain Stop, so it decides what the end of the sound means. The
// added reference covers a handler that releases the sample, and flag 2 shows in the flag word for
// as long as the handler runs.
void SoundSample::Finish() {
  Lock lock(mixer_->mutex_);
  AddRef();
  flags2_ |= 2;
  if (finish_) {
    finish_(this, finishUser_);
  } else {
    Stop();
  }
  flags2_ &= static_cast<uint8_t>(~2);
  Release();
}

// --- properties -------------------------------------------------------------------

void SoundSample::SetVolume(int32_t volume) {
  Lock lock(mixer_->mutex_);
  volume_ = volume;
  ApplyVolume();
}

// The offset is the share of group and master. It lasts until SetGroup or a new channel works it
// out again from the mixer's volumes.
void SoundSample::SetVolumeOffset(int32_t offset) {
  Lock lock(mixer_->mutex_);
  volumeOffset_ = offset;
  ApplyVolume();
}

void SoundSample::SetPan(int32_t pan) {
  Lock lock(mixer_->mutex_);
  // Stored as given and limited only for the device: after SetPan(20000), GetPan returns 20000
  // while the buffer gets 10000.
  pan_ = pan;
  if (buffer_) platform::SoundBufferSetPan(buffer_, std::clamp(pan, -10000, 10000));
}

void SoundSample::SetFrequency(int32_t frequency) {
  Lock lock(mixer_->mutex_);
  frequency = std::clamp(frequency, 100, 100000);
  // The clock has run at the old rate up to now.
  if (!HasChannel()) AdvanceClock();
  if (buffer_) platform::SoundBufferSetFrequency(buffer_, static_cast<uint32_t>(frequency));
  frequency_ = frequency;
}

void SoundSample::SetUserA(int32_t value) { userA_ = value; }
void SoundSample::SetUserC(int32_t value) { userC_ = value; }
void SoundSample::SetUserB(int32_t value) { userB_ = value; }

void SoundSample::SetPosition(uint32_t frames) {
  Lock lock(mixer_->mutex_);
  // With a length of 1000, frame 1250 becomes 250 in a loop and 999 in a one-shot.
  if (length_ > 0 && frames >= length_) frames = (flags_ & kSndFlagLooping) ? frames % length_ : length_ - 1;
  if (IsStream()) flags3_ |= 2;
  if (HasChannel()) {
    if (IsStream()) {
      // The ring starts over: write position and cursor both go to 0, which makes all of it
      // writable, and streamBase_ carries the new absolute position.
      position_ = frames;
      writePosition_ = 0;
      streamBase_ = frames * bytesPerFrame_;
      platform::SoundBufferSetCursor(buffer_, 0);
    } else {
      platform::SoundBufferSetCursor(buffer_, frames * bytesPerFrame_);
    }
  } else {
    clockStart_ = mixer_->Now();
    position_ = frames;
  }
}

void SoundSample::SetGroup(int32_t group) {
  // Only the eight groups are accepted; the master volume is not a group a sample can join.
  if (group < 0 || group > 7) return;
  Lock lock(mixer_->mutex_);
  group_ = group;
  volumeOffset_ = SoundVolumeSum(mixer_->groupVolume_[group], mixer_->masterVolume_);
  ApplyVolume();
}

int32_t SoundSample::GetVolume() { return volume_; }
int32_t SoundSample::GetPan() { return pan_; }
int32_t SoundSample::GetFrequency() { return frequency_; }
int32_t SoundSample::GetUserA() { return userA_; }
int32_t SoundSample::GetUserC() { return userC_; }
int32_t SoundSample::GetUserB() { return userB_; }

// Needs a buffer. The cursor is also kept in playCursor_, which GetPosition compares with the
// write position.
uint32_t SoundSample::PlayCursor() {
  uint32_t play = 0;
  platform::SoundBufferGetCursors(buffer_, &play, nullptr);
  playCursor_ = play;
  return play;
}

uint32_t SoundSample::GetPosition() {
  Lock lock(mixer_->mutex_);
  if (!HasChannel()) return IsVirtual() ? ClockPosition() : position_;
  uint64_t bytes = PlayCursor();
  if (IsStream()) {
    // streamBase_ moves on when the writer wraps, which is before the player does. In a 200-byte
    // ring with streamBase_ 200, write position 40 and cursor 150, the sum of 350 is one lap too
    // far, and the true position is byte 150.
    uint32_t size = platform::SoundBufferBytes(buffer_);
    bytes += streamBase_;
    // A cursor ahead of the write position is still in the lap before.
    if (playCursor_ > writePosition_ && bytes >= size) bytes -= size;
  }
  return static_cast<uint32_t>(bytes / bytesPerFrame_);
}

void SoundSample::GetPositions(uint32_t* written, uint32_t* played) {
  Lock lock(mixer_->mutex_);
  if (written) *written = static_cast<uint32_t>((static_cast<uint64_t>(writePosition_) + streamBase_) / bytesPerFrame_);
  if (played) *played = GetPosition();
}

void SoundSample::GetFormat(SoundFormat* out) { *out = format_; }
int32_t SoundSample::GetGroup() { return group_; }
int32_t SoundSample::GetSerial() { return serial_; }

// Made on first use and deleted with the sample. The index is not checked here; callers admit only
// 0 to 2.
Ramp* SoundSample::RampFor(int index) {
  if (!ramps_[index]) ramps_[index] = new SampleRamp(this, index);
  return ramps_[index];
}

void SoundSample::RampProperty(int index, int32_t target, int32_t milliseconds, uint8_t endAction) {
  if (index < 0 || index > 2) return;
  {
    Lock lock(mixer_->mutex_);
    AddRef();  // an immediate end may stop the sample
    RampFor(index)->Start(target, milliseconds, endAction);
    // Start may have ended the ramp at once, so the mixer is asked for ticks only if it is still
    // running.
    if (ramps_[index] && ramps_[index]->Running()) mixer_->rampsWanted_ = true;
    Release();
  }
  mixer_->UpdateTimer();
}

int SoundSample::IsRampRunning(int index) {
  Lock lock(mixer_->mutex_);
  return index >= 0 && index <= 2 && ramps_[index] && ramps_[index]->Running() ? 1 : 0;
}

void SoundSample::SetRampCallback(int index, RampCallback function, void* user) {
  if (index < 0 || index > 2) return;
  Lock lock(mixer_->mutex_);
  // Creates the ramp if need be, so a callback can be set before the first RampProperty. Start
  // leaves it in place for later ramps.
  Ramp* r = RampFor(index);
  r->callback = function;
  r->callbackUser = user;
}

// --- writing ----------------------------------------------------------------------

uint32_t SoundSample::GetWritable() {
  Lock lock(mixer_->mutex_);
  if (!HasChannel()) return 0;
  uint32_t size = platform::SoundBufferBytes(buffer_);
  // A static buffer is filled once from front to back, so its room is whatever lies behind the
  // write position.
  if (!IsStream()) return size > writePosition_ ? size - writePosition_ : 0;
  uint32_t play = PlayCursor();
  // The free part runs from the write position round to the play cursor. With size 200, cursor 50
  // and write position 150, the distance is 100 and the room 96. Filled completely, the ring would
  // have equal cursors and look empty.
  uint32_t distance = (play + size - writePosition_) % size;
  // Equal cursors mean the ring has been played empty: writing never fills it
  // completely because of the 4 bytes kept free.
  if (distance == 0) distance = size;
  return distance > 4 ? distance - 4 : 0;
}

int SoundSample::CanWrite(uint32_t bytes) {
  if (bytes == 0) return 1;
  Lock lock(mixer_->mutex_);
  return HasChannel() && GetWritable() >= bytes ? 1 : 0;
}

uint8_t SoundSample::Write(const void* data, uint32_t bytes) {
  if (!data) return kWriteFailed;
  CopyCursor cursor{static_cast<const uint8_t*>(data)};
  return WriteWith(CopyProducer, &cursor, bytes);
}

uint8_t SoundSample::WriteWith(SoundProducer producer, void* user, uint32_t bytes) {
  Lock lock(mixer_->mutex_);
  // For a stream, zero bytes mean the end of the data, as does a silence watch that has run out.
  // This is checked before the channel, so the end is also noted for a stream without one.
  if (IsStream() && (bytes == 0 || silenceMode_ == 2)) {
    Drain();
    return 0;
  }
  if (!HasChannel()) return kWriteFailed;
  if (!IsStream()) {
    // A static buffer takes no more than its room.
    bytes = std::min(bytes, GetWritable());
    if (bytes == 0) return 0;
  } else if (GetWritable() < bytes) {
    return kWriteFailed;
  }
  return WriteRegions(producer, user, bytes, false);
}

// The lock gives two regions when the write crosses the ring's end: 100 bytes at position 150 of
// 200 become 50 and 50. For each, the producer may fill the region itself and return it, or return
// other memory to be copied; null gives silence. Callers have already checked that the bytes fit.
uint8_t SoundSample::WriteRegions(SoundProducer producer, void* user, uint32_t bytes, bool silence) {
  platform::SoundLock lk;
  if (!platform::SoundBufferLock(buffer_, writePosition_, bytes, &lk)) return kWriteFailed;
  const bool eight = format_.bitsPerSample == 8;
  // 8-bit samples are unsigned with their middle at 128, 16-bit ones are signed around 0.
  const uint8_t quiet = eight ? 128 : 0;
  uint8_t* parts[2] = {lk.part1, lk.part2};
  uint32_t sizes[2] = {lk.bytes1, lk.bytes2};
  for (int i = 0; i < 2; ++i) {
    uint8_t* region = parts[i];
    uint32_t size = sizes[i];
    if (!region || size == 0) continue;
    if (silence || silenceMode_ == 2) {
      std::memset(region, quiet, size);
    } else {
      const auto* src = static_cast<const uint8_t*>(producer ? producer(user, region, size) : nullptr);
      if (!src) {
        std::memset(region, quiet, size);
      } else if (silenceMode_ == 1) {
        // The silence watch: a long enough quiet run ends the sound's data.
        uint32_t at = 0;
        const uint32_t step = eight ? 1 : 2;
        while (at + step <= size && silenceMode_ == 1) {
          int32_t level = eight ? std::abs(static_cast<int32_t>(src[at]) - 128)
                                : std::abs(static_cast<int32_t>(static_cast<int16_t>(
                                      static_cast<uint16_t>(src[at] | (src[at + 1] << 8)))));
          // Counts single samples, not frames, and carries over from one write to the next. With
          // threshold 100 and limit 3, the levels 50, 20, 400, 10, 10, 10 count 1, 2, 0, 1, 2, 3,
          // and the last one ends the data.
          quietRun_ = level < silenceThreshold_ ? quietRun_ + 1 : 0;
          if (src != region) std::memmove(region + at, src + at, step);
          at += step;
          if (quietRun_ >= quietLimit_) silenceMode_ = 2;
        }
        // Once the watch has run out, the rest of the region becomes silence, as does the second
        // region through the test above; the next WriteWith goes to Drain.
        if (at < size) {
          if (silenceMode_ == 2) {
            std::memset(region + at, quiet, size - at);
          } else if (src != region) {
            std::memmove(region + at, src + at, size - at);
          }
        }
      } else if (src != region) {
        std::memcpy(region, src, size);
      }
    }
    if (dump_) std::fwrite(region, 1, size, dump_);
  }
  platform::SoundBufferUnlock(buffer_, lk);
  writePosition_ += bytes;
  if (IsStream()) {
    uint32_t size = platform::SoundBufferBytes(buffer_);
    // No write is larger than the ring, so one subtraction is enough. A full static buffer keeps
    // its position at the end, which is what leaves it without room.
    if (writePosition_ >= size) {
      writePosition_ -= size;
      streamBase_ += size;
    }
  }
  return 0;
}

void SoundSample::Drain() {
  if (state_ != kSampleLoaded && state_ != kSamplePlaying) return;
  // The mark is set once; later calls only keep the room silent.
  if (!(flags2_ & 4)) drainMark_ = streamBase_ + writePosition_;
  uint32_t room = GetWritable();
  if (room) WriteRegions(nullptr, nullptr, room, true);
  flags2_ |= 4;
}

// Unlike WriteWith, zero bytes do nothing here, so this never ends a stream. The silence counts as
// sound data and moves the position on.
void SoundSample::WriteSilence(uint32_t bytes) {
  Lock lock(mixer_->mutex_);
  if (bytes == 0 || !HasChannel()) return;
  if (!IsStream()) {
    bytes = std::min(bytes, GetWritable());
    if (bytes == 0) return;
  } else if (GetWritable() < bytes) {
    return;
  }
  WriteRegions(nullptr, nullptr, bytes, true);
}

uint32_t SoundSample::AbsolutePlayed() { return GetPosition() * bytesPerFrame_; }

// One mixing pass for this sample. Before the drain it hands the free room to the refill callback.
// After it, the ring is kept silent until the play position reaches the mark, since old data would
// otherwise be heard again when the ring comes round.
void SoundSample::Service() {
  Lock lock(mixer_->mutex_);
  if (!HasChannel()) return;
  if (state_ != kSampleLoaded && state_ != kSamplePlaying) return;
  if (flags2_ & 4) {
    if (AbsolutePlayed() >= drainMark_) {
      platform::SoundBufferStop(buffer_);
      flags3_ |= 1;  // Update stops it
    } else if (uint32_t room = GetWritable()) {
      WriteRegions(nullptr, nullptr, room, true);
    }
    return;
  }
  uint32_t room = GetWritable();
  if (refill_ && room) refill_(this, refillUser_, room);
}

void SoundSample::GetState(uint8_t* state, uint32_t* flagWord) {
  Lock lock(mixer_->mutex_);
  if (state) *state = state_;
  if (flagWord) *flagWord = FlagWord();
}

void SoundSample::SetRefillCallback(SoundRefillFn function, void* user) {
  Lock lock(mixer_->mutex_);
  refill_ = function;
  refillUser_ = user;
}

void SoundSample::SetEndCallback(SoundEndFn function, void* user) {
  Lock lock(mixer_->mutex_);
  end_ = function;
  endUser_ = user;
}

void SoundSample::SetFinishHandler(SoundEndFn function, void* user) {
  Lock lock(mixer_->mutex_);
  finish_ = function;
  finishUser_ = user;
}

void SoundSample::SetDump(int on) {
  Lock lock(mixer_->mutex_);
  if (on) {
    // Named after the serial number, so samples do not share a file. It receives the bytes as they
    // go into the buffer, silence included, from this call on.
    if (!dump_) dump_ = platform::OpenFile("snd" + std::to_string(serial_) + ".raw", "wb");
  } else if (dump_) {
    std::fclose(dump_);
    dump_ = nullptr;
  }
}

int32_t SoundSample::GetTimeLeft() {
  Lock lock(mixer_->mutex_);
  // 0 means ended and -1 means that no time can be given, as for a paused sample. Otherwise the
  // frames left are divided by the present frequency, not the format's rate: 11025 frames at 22050
  // Hz are 500 ms.
  if (state_ == kSampleStopped) return 0;
  if (state_ != kSamplePlaying || (flags_ & kSndFlagPaused)) return -1;
  uint32_t position = GetPosition();
  if (position >= length_) return 0;
  if (frequency_ <= 0) return -1;
  return static_cast<int32_t>(static_cast<uint64_t>(length_ - position) * 1000 / static_cast<uint32_t>(frequency_));
}

void SoundSample::SetName(const char*) {}
const char* SoundSample::GetName() { return name_; }

void SoundSample::SetSilenceStop(int32_t threshold, uint32_t quietLimit) {
  Lock lock(mixer_->mutex_);
  // Arms the watch, also after an earlier one has run out. The threshold is given on the 16-bit
  // scale, so for 8-bit data 512 becomes 2.
  silenceMode_ = 1;
  silenceThreshold_ = format_.bitsPerSample == 8 ? threshold / 256 : threshold;
  quietLimit_ = quietLimit;
  quietRun_ = 0;
}

// Exact integer arithmetic: ms / 1000 first would drop everything below a second.
uint32_t SoundSample::MsToFrames(uint32_t ms) {
  // Uses the format's rate, so SetFrequency has no influence: 1500 ms at 22050 are 33075 frames.
  // The 64-bit product keeps long times from overflowing.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms) * static_cast<uint32_t>(std::max(format_.framesPerSecond, 0)) / 1000);
}

uint32_t SoundSample::FramesToMs(uint32_t frames) {
  if (format_.framesPerSecond <= 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1000 / static_cast<uint32_t>(format_.framesPerSecond));
}

// --- 3D ---------------------------------------------------------------------------------

namespace {
constexpr int32_t kSound3DFailed = static_cast<int32_t>(0x80004005u);
int32_t Result(bool ok) { return ok ? 0 : kSound3DFailed; }
}  // namespace

// Like the other 3D setters, keeps the value even when there is no 3D buffer and returns 0 then;
// Apply3D passes it on when a buffer is made. Failure is reported only when the device refuses.
int32_t SoundSample::Set3DPosition(const platform::SoundVec& position) {
  Lock lock(mixer_->mutex_);
  position3D_ = position;
  if (!buffer_ || !(kind_ & kSampleKind3D)) return 0;
  return Result(platform::SoundBufferSet3DPosition(buffer_, position));
}

void SoundSample::Get3DPosition(platform::SoundVec* out) { *out = position3D_; }

int32_t SoundSample::Set3DVelocity(const platform::SoundVec& velocity) {
  Lock lock(mixer_->mutex_);
  velocity3D_ = velocity;
  if (!buffer_ || !(kind_ & kSampleKind3D)) return 0;
  return Result(platform::SoundBufferSet3DVelocity(buffer_, velocity));
}

void SoundSample::Get3DVelocity(platform::SoundVec* out) { *out = velocity3D_; }

int32_t SoundSample::SetConeAngles(int32_t inside, int32_t outside) {
  Lock lock(mixer_->mutex_);
  coneInside_ = inside;
  coneOutside_ = outside;
  if (!buffer_ || !(kind_ & kSampleKind3D)) return 0;
  // Negative angles are stored but never sent to the device, and Apply3D leaves them out too.
  if (inside < 0 || outside < 0) return kSound3DFailed;
  return Result(platform::SoundBufferSetConeAngles(buffer_, static_cast<uint32_t>(inside),
                                                   static_cast<uint32_t>(outside)));
}

void SoundSample::GetConeAngles(int32_t* inside, int32_t* outside) {
  *inside = coneInside_;
  *outside = coneOutside_;
}

int32_t SoundSample::SetConeOrientation(const platform::SoundVec& orientation) {
  Lock lock(mixer_->mutex_);
  coneOrientation_ = orientation;
  if (!buffer_ || !(kind_ & kSampleKind3D)) return 0;
  return Result(platform::SoundBufferSetConeOrientation(buffer_, orientation));
}

void SoundSample::GetConeOrientation(platform::SoundVec* out) { *out = coneOrientation_; }

int32_t SoundSample::SetMinMaxDistance(float minimum, float maximum) {
  Lock lock(mixer_->mutex_);
  minDistance_ = minimum;
  maxDistance_ = maximum;
  if (!buffer_ || !(kind_ & kSampleKind3D)) return 0;
  return Result(platform::SoundBufferSetMinMaxDistance(buffer_, minimum, maximum));
}

void SoundSample::GetMinMaxDistance(float* minimum, float* maximum) {
  *minimum = minDistance_;
  *maximum = maxDistance_;
}

int32_t SoundSample::Set3DMode(uint8_t mode) {
  Lock lock(mixer_->mutex_);
  mode3D_ = mode;
  if (!buffer_ || !(kind_ & kSampleKind3D)) return 0;
  // 1 and 2 have modes of their own, and any other value switches 3D off, while Get3DMode still
  // returns the number that was given.
  platform::Sound3DMode m = mode == 1   ? platform::Sound3DMode::Normal
                            : mode == 2 ? platform::Sound3DMode::HeadRelative
                                        : platform::Sound3DMode::Disabled;
  return Result(platform::SoundBufferSet3DMode(buffer_, m));
}

uint8_t SoundSample::Get3DMode() { return mode3D_; }

int32_t SoundSample::SetConeOutsideVolume(int32_t volume) {
  Lock lock(mixer_->mutex_);
  coneOutsideVolume_ = volume;
  if (!buffer_ || !(kind_ & kSampleKind3D)) return 0;
  return Result(platform::SoundBufferSetConeOutsideVolume(buffer_, volume));
}

int32_t SoundSample::GetConeOutsideVolume() { return coneOutsideVolume_; }
