#include "clean/step_decryptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zub {
namespace {

std::string Hex(const std::uint8_t step[4]) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", step[0], step[1], step[2], step[3]);
  return text;
}

// During the first step CX is 1212 = 04BCh: CH 04h, CL BCh (a rotation by
// CL turns a word by 188 mod 16 = 12 places, a byte by 188 mod 8 = 4).
constexpr std::uint16_t kKey = 0x1234;
constexpr std::uint16_t kWord = 0x5678;

TEST(StepDecryptorTest, FirstWordAndAxOfEachForm) {
  struct Case {
    std::uint8_t step[4];
    std::uint16_t word;  // the first word decoded
    std::uint16_t ax;    // AX when the second step begins
  };
  const Case cases[] = {
      {{0xF7, 0x1D, 0x02, 0xE1}, 0xA988, 0xCE34},  // NEG [DI]; ADD AH,CL (AH + BCh)
      {{0x31, 0x05, 0x01, 0xC8}, 0x444C, 0x16F0},  // XOR [DI],AX; ADD AX,CX
      {{0x29, 0x05, 0x2C, 0x07}, 0x4444, 0x122D},  // SUB [DI],AX; SUB AL,07h
      {{0xD1, 0x05, 0xF7, 0xD0}, 0xACF0, 0xEDCB},  // ROL [DI],1; NOT AX
      {{0xD3, 0x0D, 0xFE, 0xC4}, 0x6785, 0x1334},  // ROR [DI],CL; INC AH
      {{0xFF, 0x0D, 0x32, 0xC5}, 0x5677, 0x1230},  // DEC [DI]; XOR AL,CH
      {{0x03, 0x05, 0x31, 0x05}, 0x3ED4, 0x68AC},  // ADD AX,[DI]; XOR [DI],AX
      {{0xD0, 0xCC, 0xF7, 0x15}, 0xA987, 0x0934},  // ROR AH,1; NOT [DI]
      {{0x34, 0x5A, 0x01, 0x05}, 0x68E6, 0x126E},  // XOR AL,5Ah; ADD [DI],AX
      {{0xD2, 0xC0, 0x2B, 0x05}, 0x5678, 0xBBCB},  // ROL AL,CL; SUB AX,[DI]
  };
  for (const Case& c : cases) {
    StepDecryptor decryptor;
    ASSERT_TRUE(decryptor.Load(c.step, kKey)) << Hex(c.step);
    std::uint8_t low = static_cast<std::uint8_t>(kWord);
    std::uint8_t high = static_cast<std::uint8_t>(kWord >> 8);
    decryptor.DecodeWord(low, high);
    EXPECT_EQ(low | (high << 8), c.word) << Hex(c.step);
    EXPECT_EQ(decryptor.ax(), c.ax) << Hex(c.step);
    EXPECT_EQ(decryptor.cx(), 1212) << Hex(c.step);
  }
}

TEST(StepDecryptorTest, RegistersCarryOverToTheNextWord) {
  const std::uint8_t step[4] = {0xF7, 0x1D, 0x02, 0xE1};
  StepDecryptor decryptor;
  ASSERT_TRUE(decryptor.Load(step, kKey));
  std::uint8_t low = 0x78;
  std::uint8_t high = 0x56;
  decryptor.DecodeWord(low, high);
  low = 0x00;
  high = 0x00;
  decryptor.DecodeWord(low, high);  // CX 1211 = 04BBh
  EXPECT_EQ(low | (high << 8), 0x0000);
  EXPECT_EQ(decryptor.ax(), 0x8934);  // AH: 12h + BCh + BBh
  EXPECT_EQ(decryptor.cx(), 1211);
}

TEST(StepDecryptorTest, RefusesEveryOtherInstruction) {
  const std::uint8_t refused[][2] = {
      {0x00, 0x05},  // ADD byte [DI],AL: only the word at DI
      {0x31, 0x15},  // XOR [DI],DX: the loop's counter
      {0x01, 0xC7},  // ADD DI,AX: the loop's pointer
      {0x01, 0xC1},  // ADD CX,AX: CX is only read
      {0x31, 0x04},  // XOR [SI],AX
      {0x31, 0x45},  // XOR [DI+d8],AX: a third byte
      {0x89, 0x05},  // MOV [DI],AX
      {0x11, 0x05},  // ADC [DI],AX
      {0xF7, 0xE0},  // MUL AX
      {0xFE, 0x05},  // INC byte [DI]
      {0xD1, 0x25},  // SHL [DI],1
      {0x05, 0x34},  // ADD AX,imm16: three bytes
      {0x90, 0x90},  // NOP NOP
  };
  for (const auto& instruction : refused) {
    for (int place = 0; place < 2; ++place) {
      std::uint8_t step[4] = {0xF7, 0x1D, 0x02, 0xE1};
      step[2 * place] = instruction[0];
      step[2 * place + 1] = instruction[1];
      StepDecryptor decryptor;
      EXPECT_FALSE(decryptor.Load(step, kKey)) << Hex(step);
    }
  }
}

}  // namespace
}  // namespace zub
