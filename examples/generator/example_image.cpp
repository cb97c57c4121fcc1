#include "example_image.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "common/device_table.h"
#include "hexfile/flash_image.h"
#include "hexfile/hex_writer.h"

namespace quorvel::examples {

namespace {

// What an M8C image from a C project looks like: a reset vector that jumps to the start-up
// code, interrupt vectors that return at once, a start-up routine and a main loop, and every
// unused byte filled with HALT (0x30), as the vendor's tools fill flash.
constexpr std::uint8_t kHalt = 0x30;
constexpr std::uint8_t kReti = 0x7e;
constexpr int kVectorCount = 26;  // 4 bytes each, from address 0
constexpr int kStartup = 0x68;

class Assembler {
 public:
  explicit Assembler(ImageState& image) : image_(image) {}

  void At(int address) { pc_ = address; }
  void Emit(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) image_.FlashImage[pc_++] = b;
  }
  // A relative jump (M8C JMP: 0x8 in the top nibble, a 12-bit offset from the next byte).
  void Jump(int target) {
    const int offset = (target - (pc_ + 1)) & 0x0fff;
    Emit({static_cast<std::uint8_t>(0x80 | (offset >> 8)), static_cast<std::uint8_t>(offset)});
  }
  int Pc() const { return pc_; }

 private:
  ImageState& image_;
  int pc_ = 0;
};

// Start-up: stack, clock and drive-mode set-up, then clears RAM; the loop toggles `pin` of
// port 0 with a delay of `delay` round trips, calling a routine that touches `registers`.
void BuildProgram(ImageState& image, int blocks, std::uint8_t pin, std::uint8_t delay,
                  int registers) {
  image.FlashImage.fill(0);
  for (int i = 0; i < blocks * kBlockSize; ++i) image.FlashImage[i] = kHalt;

  Assembler code(image);
  code.Jump(kStartup);
  for (int v = 1; v < kVectorCount; ++v) {
    code.At(v * 4);
    code.Emit({kReti});
  }

  code.At(kStartup);
  code.Emit({0x71, 0x10});        // OR F, 0x10: register bank 1
  code.Emit({0x62, 0xe0, 0x02});  // MOV REG[0xe0], 0x02: oscillator control
  code.Emit({0x62, 0x00, pin});   // MOV REG[0x00], pin: drive mode
  code.Emit({0x70, 0xef});        // AND F, 0xef: register bank 0
  code.Emit({0x50, 0x00});        // MOV A, 0
  code.Emit({0x55, 0xf8, 0x00});  // MOV [0xf8], 0
  code.Emit({0x4f});              // MOV X, SP
  code.Emit({0x3c, 0xf8, 0x00});  // CMP [0xf8], 0
  const int main = code.Pc();
  code.Emit({0x62, 0x00, pin});   // MOV REG[0x00], pin
  code.Emit({0x57, delay});       // MOV X, delay
  const int wait = code.Pc();
  code.Emit({0x79});              // DEC X
  code.Emit({0xbf, static_cast<std::uint8_t>((wait - (code.Pc() + 1)) & 0xff)});  // JNZ wait
  code.Emit({0x62, 0x00, 0x00});  // MOV REG[0x00], 0
  const int routine = 0x200;
  const int call = (routine - (code.Pc() + 1)) & 0x0fff;
  code.Emit({static_cast<std::uint8_t>(0x90 | (call >> 8)), static_cast<std::uint8_t>(call)});
  code.Jump(main);

  code.At(routine);
  for (int r = 0; r < registers; ++r) {
    code.Emit({0x51, static_cast<std::uint8_t>(0x20 + r)});  // MOV A, [0x20 + r]
    code.Emit({0x01, static_cast<std::uint8_t>(r * 7 + 3)});  // ADD A, r * 7 + 3
    code.Emit({0x60, static_cast<std::uint8_t>(0x40 + r)});  // MOV REG[0x40 + r], A
  }
  code.Emit({0x7f});  // RET
}

int BlocksOf(std::string_view chip) {
  for (const DeviceEntry& entry : DeviceTable) {
    if (entry.name == chip) return entry.blocks;
  }
  return 0;
}

}  // namespace

const std::vector<ExampleImage>& ExampleImages() {
  static const std::vector<ExampleImage> examples = {
      {"CY8C22213", "cy8c22213-blink.hex"},
      {"CY8C24223", "cy8c24223-uart-echo.hex"},
      {"CY8C26233", "cy8c26233-adc-logger.hex"},
      {"CY8C27243", "cy8c27243-fan-control.hex"},
  };
  return examples;
}

std::string BuildExampleHex(const ExampleImage& example) {
  const int blocks = BlocksOf(example.chip);
  const auto seed = static_cast<std::uint8_t>(blocks / 32);
  ImageState image;
  BuildProgram(image, blocks, static_cast<std::uint8_t>(1u << (seed % 8)),
               static_cast<std::uint8_t>(0x40 + seed * 0x11), 4 + 6 * seed);
  // Unprotected, so that a read-back after programming shows the image again.
  return BuildHexFile(image, blocks, [](int) -> std::uint8_t { return 0x00; });
}

}  // namespace quorvel::examples
