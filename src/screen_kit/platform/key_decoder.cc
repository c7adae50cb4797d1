#include "screen_kit/platform/key_decoder.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "screen_kit/platform/cp437.h"
#include "screen_kit/platform/pc_keys.h"

namespace quirefold {

namespace {

constexpr char kEscByte = '\x1b';
// Longer than any key sequence; a run of parameter bytes this long is garbage. The scans stop
// here whether or not more bytes have arrived, so that how the reads split the bytes changes
// nothing, and no run of them is kept pending without end.
constexpr std::size_t kMaxSequence = 32;

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta as alt).
KeyModifiers ModifiersOf(int parameter) {
  if (parameter < 2) return {};
  int bits = parameter - 1;
  return {(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

// CSI n ~ (and rxvt's n ^, n $, n @): the key numbered n.
std::optional<Key> TildeKey(int n, KeyModifiers mods) {
  switch (n) {
    case 1:
    case 7: return GrayKeyPair(GrayKey::kHome, mods);
    case 2: return GrayKeyPair(GrayKey::kIns, mods);
    case 3: return GrayKeyPair(GrayKey::kDel, mods);
    case 4:
    case 8: return GrayKeyPair(GrayKey::kEnd, mods);
    case 5: return GrayKeyPair(GrayKey::kPgUp, mods);
    case 6: return GrayKeyPair(GrayKey::kPgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return FunctionKeyPair(n - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return FunctionKeyPair(n - 11, mods);
    case 23:
    case 24: return FunctionKeyPair(n - 12, mods);
    default: return std::nullopt;
  }
}

// The final letter of CSI 1;mod X or SS3 X.
std::optional<Key> LetterKey(char final, KeyModifiers mods) {
  switch (final) {
    case 'A': return GrayKeyPair(GrayKey::kUp, mods);
    case 'B': return GrayKeyPair(GrayKey::kDown, mods);
    case 'C': return GrayKeyPair(GrayKey::kRight, mods);
    case 'D': return GrayKeyPair(GrayKey::kLeft, mods);
    case 'H': return GrayKeyPair(GrayKey::kHome, mods);
    case 'F': return GrayKeyPair(GrayKey::kEnd, mods);
    case 'P': return FunctionKeyPair(1, mods);
    case 'Q': return FunctionKeyPair(2, mods);
    case 'R': return FunctionKeyPair(3, mods);
    case 'S': return FunctionKeyPair(4, mods);
    default: return std::nullopt;
  }
}

// The keypad in application mode (SS3 p ... y and friends) gives what the key is labelled with.
std::optional<Key> KeypadKey(char final) {
  constexpr std::string_view kFinals = "pqrstuvwxyjkmnoX";
  constexpr std::string_view kChars = "0123456789*+-./=";
  if (final == 'M') return pc_key::kEnter;
  std::size_t at = kFinals.find(final);
  if (at == std::string_view::npos) return std::nullopt;
  return KeyForCharacter(static_cast<uint8_t>(kChars[at]));
}

enum class Outcome {
  kKey,         // a key, `length` bytes
  kSkip,        // a whole sequence with no PC key: drop `length` bytes
  kIncomplete,  // may become a sequence with more bytes
  kNoMatch,     // Esc followed by something that is no sequence
};

struct Parse {
  Outcome outcome;
  std::size_t length = 0;
  Key key;
};

Parse KeyOrSkip(std::optional<Key> key, std::size_t length) {
  if (key) return {Outcome::kKey, length, *key};
  return Parse{Outcome::kSkip, length, {}};
}

// Parameter bytes "n;m;..." into numbers (missing ones 0); false when they hold anything else.
bool ParseParameters(std::string_view text, std::vector<int>& out) {
  out.assign(1, 0);
  for (char c : text) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (out.back() < 10000) out.back() = out.back() * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

// `s` starts with ESC [.
Parse ParseCsi(std::string_view s) {
  if (s.size() < 3) return Parse{Outcome::kIncomplete, 0, {}};
  if (s[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A ... ESC [ [ E
    if (s.size() < 4) return Parse{Outcome::kIncomplete, 0, {}};
    std::optional<Key> key;
    if (s[3] >= 'A' && s[3] <= 'E') key = FunctionKeyPair(s[3] - 'A' + 1, {});
    return KeyOrSkip(key, 4);
  }
  std::size_t i = 2;
  while (i < s.size() && i < kMaxSequence && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  if (i >= kMaxSequence) return Parse{Outcome::kSkip, i, {}};
  std::size_t parametersEnd = i;
  // rxvt ends shifted keys with '$' right after the parameters.
  bool rxvtShift = i < s.size() && s[i] == '$' && i > 2;
  if (!rxvtShift) {
    while (i < s.size() && i < kMaxSequence && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i >= kMaxSequence) return Parse{Outcome::kSkip, i, {}};
  }
  if (i >= s.size()) return Parse{Outcome::kIncomplete, 0, {}};
  char final = s[i];
  if (!rxvtShift && (final < 0x40 || final > 0x7E)) {
    // Broken off by a byte that belongs to no sequence: drop what came before it.
    return Parse{Outcome::kSkip, i, {}};
  }
  std::size_t length = i + 1;
  // qterminal's keypad 5 without Num Lock: ESC [ O E, a sequence of its own.
  if (final == 'O' && i == 2) {
    if (s.size() < 4) return Parse{Outcome::kIncomplete, 0, {}};
    if (s[3] >= 0x40 && s[3] <= 0x7E) return Parse{Outcome::kSkip, 4, {}};
  }
  std::vector<int> params;
  if (!ParseParameters(s.substr(2, parametersEnd - 2), params) || parametersEnd != i) {
    return Parse{Outcome::kSkip, length, {}};  // private or intermediate forms: none is a key
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    KeyModifiers mods = ModifiersOf(params.size() > 1 ? params[1] : 1);
    if (final == '^' || final == '@') mods.ctrl = true;
    if (final == '$' || final == '@') mods.shift = true;
    return KeyOrSkip(TildeKey(params[0], mods), length);
  }
  if (final == 'Z') return KeyOrSkip(Key{0, 15}, length);  // Shift+Tab
  // rxvt's Shift+arrows.
  if (final >= 'a' && final <= 'd' && parametersEnd == 2) {
    return KeyOrSkip(LetterKey(static_cast<char>(final - 'a' + 'A'), {}), length);
  }
  // CSI 1;mod X, and the older CSI mod X.
  int modifier = params.size() > 1 ? params[1] : params[0];
  return KeyOrSkip(LetterKey(final, ModifiersOf(modifier)), length);
}

// `s` starts with ESC O.
Parse ParseSs3(std::string_view s) {
  std::size_t i = 2;
  while (i < s.size() && i < kMaxSequence && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  if (i >= kMaxSequence) return Parse{Outcome::kSkip, i, {}};
  if (i >= s.size()) return Parse{Outcome::kIncomplete, 0, {}};
  char final = s[i];
  std::size_t length = i + 1;
  if (final < 0x40 || final > 0x7E) return Parse{Outcome::kNoMatch, 0, {}};
  std::vector<int> params;
  ParseParameters(s.substr(2, i - 2), params);
  KeyModifiers mods = ModifiersOf(params.back());
  // rxvt's Ctrl+arrows.
  if (final >= 'a' && final <= 'd') {
    mods.ctrl = true;
    return KeyOrSkip(LetterKey(static_cast<char>(final - 'a' + 'A'), mods), length);
  }
  if (std::optional<Key> key = LetterKey(final, mods)) return {Outcome::kKey, length, *key};
  return KeyOrSkip(KeypadKey(final), length);
}

Parse ParseEscape(std::string_view s) {
  if (s.size() < 2) return Parse{Outcome::kIncomplete, 0, {}};
  if (s[1] == '[') return ParseCsi(s);
  if (s[1] == 'O') return ParseSs3(s);
  return Parse{Outcome::kNoMatch, 0, {}};
}

// A byte typed on its own, as the PC keyboard gives it.
Key KeyForByte(uint8_t byte) {
  if (byte == 0x7F || byte == 0x08) return pc_key::kBackspace;
  return KeyForCharacter(byte);
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
std::size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One step of decoding from the front of `s`: a key of `length` bytes, bytes to drop, or a wait
// for more. `loneEsc`: the key is an Esc byte that starts no sequence, which with a key right
// after it is Alt with that key.
struct Step {
  enum class Kind { kKey, kSkip, kWait };
  Kind kind = Kind::kSkip;
  std::size_t length = 0;
  Key key;
  bool loneEsc = false;
};

Step Wait() {
  return Step{Step::Kind::kWait, 0, {}, false};
}
Step Skip(std::size_t length) {
  return Step{Step::Kind::kSkip, length, {}, false};
}
Step Typed(std::size_t length, Key key, bool loneEsc = false) {
  return Step{Step::Kind::kKey, length, key, loneEsc};
}

using SequenceTable = std::vector<std::pair<std::string, Key>>;

// The longest entry of `table` that `s` starts with (or null), and whether `s` is the start of a
// longer one.
struct TableMatch {
  const std::pair<std::string, Key>* best = nullptr;
  bool longerPossible = false;
};
TableMatch Lookup(std::string_view s, const SequenceTable& table) {
  TableMatch match;
  for (const auto& entry : table) {
    const std::string& seq = entry.first;
    if (s.size() >= seq.size()) {
      if (s.substr(0, seq.size()) == seq &&
          (match.best == nullptr || seq.size() > match.best->first.size())) {
        match.best = &entry;
      }
    } else if (std::string_view(seq).substr(0, s.size()) == s) {
      match.longerPossible = true;
    }
  }
  return match;
}

// The key at the front of `s` (not empty); `final` when no more bytes will complete a sequence.
// `own` holds sequences a terminal gives a meaning of its own, read before the built-in forms;
// `table` those read after them.
Step NextKey(std::string_view s, bool final, bool utf8, const SequenceTable& own,
             const SequenceTable& table) {
  if (const TableMatch mine = Lookup(s, own); mine.best != nullptr) {
    return Typed(mine.best->first.size(), mine.best->second);
  }
  Parse parse{Outcome::kNoMatch, 0, {}};
  if (s[0] == kEscByte) {
    parse = ParseEscape(s);
    if (parse.outcome == Outcome::kKey) return Typed(parse.length, parse.key);
  }
  const TableMatch match = Lookup(s, table);
  const auto* best = match.best;
  const bool longerPossible = match.longerPossible;
  if ((longerPossible || parse.outcome == Outcome::kIncomplete) && !final) {
    return Wait();
  }
  if (best != nullptr) return Typed(best->first.size(), best->second);
  if (parse.outcome == Outcome::kSkip) return Skip(parse.length);
  // A sequence cut off for good: dropped whole. ESC [ or ESC O alone is Alt with [ or O.
  if (parse.outcome == Outcome::kIncomplete && s.size() > 2) {
    return Skip(s.size());
  }
  auto byte = static_cast<uint8_t>(s[0]);
  if (byte == kEscByte) return Typed(1, pc_key::kEsc, true);
  if (byte < 0x80) return Typed(1, KeyForByte(byte));
  char32_t character = byte;  // Latin-1 where the terminal does not speak UTF-8
  std::size_t length = 1;
  if (utf8) {
    length = Utf8Length(byte);
    if (length == 0) return Skip(1);  // a stray continuation, a bad lead
    if (s.size() < length) {
      if (!final) return Wait();
      return Skip(s.size());  // cut off for good
    }
    character = byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      auto next = static_cast<uint8_t>(s[i]);
      if ((next & 0xC0) != 0x80) return Skip(1);
      character = (character << 6) | (next & 0x3F);
    }
  }
  // A character the PC cannot type is refused as the PC refuses a key, with a bell.
  const int code = Cp437UpperCodeOf(character);
  return Typed(length,
               code >= 0 ? KeyForCharacter(static_cast<uint8_t>(code)) : pc_key::kUntypable);
}

}  // namespace

int EscDelayFrom(const char* value) {
  if (value == nullptr || *value == '\0') return kEscDelayMs;
  int64_t delay = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kEscDelayMs;
    delay = std::min<int64_t>(delay * 10 + (*c - '0'), kMaxEscDelayMs);
  }
  return static_cast<int>(delay);
}

namespace {

void Add(std::vector<std::pair<std::string, Key>>& table, std::string_view bytes, Key key) {
  if (bytes.empty()) return;
  for (auto& entry : table) {
    if (entry.first == bytes) {
      entry.second = key;
      return;
    }
  }
  table.emplace_back(std::string(bytes), key);
}

}  // namespace

void KeyDecoder::AddSequence(std::string_view bytes, Key key) {
  Add(table_, bytes, key);
}

void KeyDecoder::AddOwnSequence(std::string_view bytes, Key key) {
  Add(own_, bytes, key);
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<KeyStroke>& out) {
  pending_.append(bytes);
  Decode(false, out);
}

void KeyDecoder::Timeout(std::vector<KeyStroke>& out) {
  Decode(true, out);
}

void KeyDecoder::Decode(bool final, std::vector<KeyStroke>& out) {
  auto emit = [&out](Key key) { out.push_back(KeyStroke{KeyStroke::Kind::kKey, key}); };
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(at);
    const Step step = NextKey(rest, final, utf8_, own_, table_);
    if (step.kind == Step::Kind::kWait) break;
    if (step.loneEsc && rest.size() > 1) {
      // Esc and a key in one burst: the terminal's Alt with that key (a sequence too: Alt+F1).
      const Step alted = NextKey(rest.substr(1), final, utf8_, own_, table_);
      if (alted.kind == Step::Kind::kWait) break;
      if (alted.kind == Step::Kind::kKey) emit(WithAlt(alted.key));
      at += 1 + alted.length;
      continue;
    }
    if (step.kind == Step::Kind::kKey) emit(step.key);
    at += step.length;
  }
  pending_.erase(0, at);
}

}  // namespace quirefold
