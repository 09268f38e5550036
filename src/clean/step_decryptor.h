// The decoding step of predator's decoder loop, carried out on a model of
// the processor registers it uses: two two-byte x86 instructions read from
// the infected file, interpreted one word at a time. No byte of a file is
// ever run on the processor.
#pragma once

#include <cstdint>

namespace zub {

// One instruction of the step, as the interpreter understood it.
struct StepInstruction {
  std::uint8_t operation = 0;    // StepOperation
  std::uint8_t destination = 0;  // StepOperand
  std::uint8_t source = 0;       // StepOperand (the count of a rotation)
  std::uint8_t immediate = 0;
};

class StepDecryptor {
 public:
  // Takes the four step bytes and the key. False when either instruction
  // is not one of the accepted forms; the decryptor must not be used then.
  bool Load(const std::uint8_t step[4], std::uint16_t key);

  // One turn of the loop on the word at DI (low byte first): CX goes down
  // by 1, then the two instructions act on the registers and the word. The
  // caller then moves to the word 2 bytes below (DI goes down by 2); DX,
  // the loop's counter, only says how many turns there are.
  void DecodeWord(std::uint8_t& low, std::uint8_t& high);

  std::uint16_t ax() const { return ax_; }
  std::uint16_t cx() const { return cx_; }

 private:
  void Execute(const StepInstruction& instruction, std::uint16_t& word);
  std::uint16_t Value(std::uint8_t operand, const StepInstruction& instruction,
                      std::uint16_t word) const;
  void Store(std::uint8_t operand, std::uint16_t value, std::uint16_t& word);

  StepInstruction first_;
  StepInstruction second_;
  std::uint16_t ax_ = 0;
  std::uint16_t cx_ = 0;
};

}  // namespace zub
