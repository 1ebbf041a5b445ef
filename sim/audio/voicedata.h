// The voice packs' tables as records: the sound group (which recordings each
// voice speaks for a fragment, its pauses, name and redirect) and the sample
// dictionary (each fragment's caption text and lengths). The writers make the
// bytes the voice manager reads; the readers turn them back (for dumps).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VoiceGroupVoice {
  int32_t voice = 0;
  int32_t redirectTarget = -1;  // >= 0: the voice speaks with that slot
  int16_t redirectValue = 0;
  std::vector<std::pair<int32_t, int32_t>> pauses;  // {code, pause}
  bool selectable = false;
  bool hasValue = false;
  float value = 1.0f;
  uint32_t nameRef = 0;  // 0: none
  std::vector<std::pair<int32_t, std::vector<int16_t>>> phrases;
};

struct DictionaryRecord {
  int32_t id = 0;
  uint32_t text = 0;             // reference to a text item
  std::vector<int16_t> lengths;  // tenths of a second
};

std::vector<uint8_t> VoiceSoundGroupWrite(const std::vector<VoiceGroupVoice>& voices);
// False with `error` set when the bytes are not a whole sound group.
bool VoiceSoundGroupRead(const std::vector<uint8_t>& bytes, std::vector<VoiceGroupVoice>* voices, std::string* error);

std::vector<uint8_t> SampleDictionaryWrite(const std::vector<DictionaryRecord>& records);
bool SampleDictionaryRead(const std::vector<uint8_t>& bytes, std::vector<DictionaryRecord>* records, std::string* error);
