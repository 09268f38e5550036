#include "clean/step_decryptor.h"

namespace zub {
namespace {

// predator's loop starts with CX at 1213 and counts it down before each
// step, so the first step sees 1212.
constexpr std::uint16_t kCxAtStart = 1213;

enum StepOperation : std::uint8_t { kAdd, kSub, kXor, kNot, kNeg, kInc, kDec, kRol, kRor };

// What an instruction acts on or takes its value from. CX, CH and CL are
// only read: the loop counts CX down itself. DX and DI (the loop's counter
// and pointer) and the registers the loop never sets are not accepted.
enum StepOperand : std::uint8_t {
  kNoOperand,
  kWordAtDi,
  kAx,
  kAl,
  kAh,
  kCx,
  kCl,
  kCh,
  kImmediate,
  kOne,
};

// How the second byte of an instruction is read.
enum class Form : std::uint8_t {
  kToRm,         // ModR/M: r/m := r/m op reg
  kToReg,        // ModR/M: reg := reg op r/m
  kAlImmediate,  // AL := AL op imm8
  kUnary,        // ModR/M, reg field = the operation: r/m := op r/m
  kRotateOne,    // ModR/M, reg field = the operation: r/m rotated by 1
  kRotateCl,     // ModR/M, reg field = the operation: r/m rotated by CL
};

constexpr std::uint8_t kAnyReg = 0xFF;

struct AcceptedForm {
  std::uint8_t opcode;
  std::uint8_t reg;  // the ModR/M reg field the operation needs, or kAnyReg
  StepOperation operation;
  bool word;
  Form form;
};

// The accepted encodings: the two-byte forms of ADD, SUB, XOR, NOT, NEG,
// INC, DEC, ROL and ROR. A ModR/M operand is a register (mod 11b) or, for
// word operations only, the word at DI (mod 00b, r/m 101b); the registers
// are AX, CX (word) and AL, AH, CL, CH (byte), and the destination is the
// word at DI, AX, AL or AH. So, for example:
//   01 05  ADD [DI],AX     31 0D  XOR [DI],CX     03 05  ADD AX,[DI]
//   01 C8  ADD AX,CX       02 E1  ADD AH,CL       2C ib  SUB AL,imm8
//   F7 1D  NEG [DI]        F7 D0  NOT AX          FE C4  INC AH
//   FF 0D  DEC [DI]        D1 05  ROL [DI],1      D3 0D  ROR [DI],CL
//   D0 CC  ROR AH,1        D2 C0  ROL AL,CL
constexpr AcceptedForm kAcceptedForms[] = {
    {0x00, kAnyReg, kAdd, false, Form::kToRm},  // ADD r/m8, r8
    {0x01, kAnyReg, kAdd, true, Form::kToRm},   // ADD r/m16, r16
    {0x02, kAnyReg, kAdd, false, Form::kToReg},  // ADD r8, r/m8
    {0x03, kAnyReg, kAdd, true, Form::kToReg},   // ADD r16, r/m16
    {0x04, kAnyReg, kAdd, false, Form::kAlImmediate},  // ADD AL, imm8
    {0x28, kAnyReg, kSub, false, Form::kToRm},
    {0x29, kAnyReg, kSub, true, Form::kToRm},
    {0x2A, kAnyReg, kSub, false, Form::kToReg},
    {0x2B, kAnyReg, kSub, true, Form::kToReg},
    {0x2C, kAnyReg, kSub, false, Form::kAlImmediate},
    {0x30, kAnyReg, kXor, false, Form::kToRm},
    {0x31, kAnyReg, kXor, true, Form::kToRm},
    {0x32, kAnyReg, kXor, false, Form::kToReg},
    {0x33, kAnyReg, kXor, true, Form::kToReg},
    {0x34, kAnyReg, kXor, false, Form::kAlImmediate},
    {0xF6, 2, kNot, false, Form::kUnary},
    {0xF6, 3, kNeg, false, Form::kUnary},
    {0xF7, 2, kNot, true, Form::kUnary},
    {0xF7, 3, kNeg, true, Form::kUnary},
    {0xFE, 0, kInc, false, Form::kUnary},
    {0xFE, 1, kDec, false, Form::kUnary},
    {0xFF, 0, kInc, true, Form::kUnary},
    {0xFF, 1, kDec, true, Form::kUnary},
    {0xD0, 0, kRol, false, Form::kRotateOne},
    {0xD0, 1, kRor, false, Form::kRotateOne},
    {0xD1, 0, kRol, true, Form::kRotateOne},
    {0xD1, 1, kRor, true, Form::kRotateOne},
    {0xD2, 0, kRol, false, Form::kRotateCl},
    {0xD2, 1, kRor, false, Form::kRotateCl},
    {0xD3, 0, kRol, true, Form::kRotateCl},
    {0xD3, 1, kRor, true, Form::kRotateCl},
};

std::uint8_t RegisterOperand(std::uint8_t number, bool word) {
  if (word) {
    if (number == 0) return kAx;
    if (number == 1) return kCx;
    return kNoOperand;
  }
  switch (number) {
    case 0:
      return kAl;
    case 1:
      return kCl;
    case 4:
      return kAh;
    case 5:
      return kCh;
    default:
      return kNoOperand;
  }
}

std::uint8_t RmOperand(std::uint8_t modrm, bool word) {
  const std::uint8_t mod = modrm >> 6;
  const std::uint8_t rm = modrm & 7;
  if (mod == 3) return RegisterOperand(rm, word);
  if (mod == 0 && rm == 5 && word) return kWordAtDi;
  return kNoOperand;
}

bool IsDestination(std::uint8_t operand) {
  return operand == kWordAtDi || operand == kAx || operand == kAl || operand == kAh;
}

bool WordOperand(std::uint8_t operand) {
  return operand == kWordAtDi || operand == kAx || operand == kCx;
}

// Reads one instruction; false when it is not an accepted form.
bool DecodeInstruction(std::uint8_t opcode, std::uint8_t second, StepInstruction& out) {
  const std::uint8_t reg = (second >> 3) & 7;
  for (const AcceptedForm& form : kAcceptedForms) {
    if (form.opcode != opcode || (form.reg != kAnyReg && form.reg != reg)) continue;
    out = StepInstruction{form.operation, kNoOperand, kNoOperand, 0};
    switch (form.form) {
      case Form::kToRm:
        out.destination = RmOperand(second, form.word);
        out.source = RegisterOperand(reg, form.word);
        break;
      case Form::kToReg:
        out.destination = RegisterOperand(reg, form.word);
        out.source = RmOperand(second, form.word);
        break;
      case Form::kAlImmediate:
        out.destination = kAl;
        out.source = kImmediate;
        out.immediate = second;
        break;
      case Form::kUnary:
        out.destination = RmOperand(second, form.word);
        out.source = out.destination;
        break;
      case Form::kRotateOne:
        out.destination = RmOperand(second, form.word);
        out.source = kOne;
        break;
      case Form::kRotateCl:
        out.destination = RmOperand(second, form.word);
        out.source = kCl;
        break;
    }
    return IsDestination(out.destination) && out.source != kNoOperand;
  }
  return false;
}

std::uint16_t Rotate(std::uint16_t value, std::uint16_t count, bool left, std::uint8_t bits) {
  const std::uint16_t mask = bits == 16 ? 0xFFFF : 0x00FF;
  const std::uint8_t n = static_cast<std::uint8_t>(count % bits);
  if (n == 0) return value;
  const std::uint8_t back = static_cast<std::uint8_t>(bits - n);
  const std::uint16_t rotated = left ? static_cast<std::uint16_t>((value << n) | (value >> back))
                                     : static_cast<std::uint16_t>((value >> n) | (value << back));
  return static_cast<std::uint16_t>(rotated & mask);
}

}  // namespace

bool StepDecryptor::Load(const std::uint8_t step[4], std::uint16_t key) {
  ax_ = key;
  cx_ = kCxAtStart;
  return DecodeInstruction(step[0], step[1], first_) &&
         DecodeInstruction(step[2], step[3], second_);
}

void StepDecryptor::DecodeWord(std::uint8_t& low, std::uint8_t& high) {
  cx_ = static_cast<std::uint16_t>(cx_ - 1);
  std::uint16_t word = static_cast<std::uint16_t>(low | (high << 8));
  Execute(first_, word);
  Execute(second_, word);
  low = static_cast<std::uint8_t>(word);
  high = static_cast<std::uint8_t>(word >> 8);
}

std::uint16_t StepDecryptor::Value(std::uint8_t operand, const StepInstruction& instruction,
                                   std::uint16_t word) const {
  switch (operand) {
    case kWordAtDi:
      return word;
    case kAx:
      return ax_;
    case kAl:
      return ax_ & 0xFF;
    case kAh:
      return ax_ >> 8;
    case kCx:
      return cx_;
    case kCl:
      return cx_ & 0xFF;
    case kCh:
      return cx_ >> 8;
    case kImmediate:
      return instruction.immediate;
    default:  // kOne
      return 1;
  }
}

void StepDecryptor::Store(std::uint8_t operand, std::uint16_t value, std::uint16_t& word) {
  switch (operand) {
    case kWordAtDi:
      word = value;
      break;
    case kAx:
      ax_ = value;
      break;
    case kAl:
      ax_ = static_cast<std::uint16_t>((ax_ & 0xFF00) | (value & 0xFF));
      break;
    default:  // kAh
      ax_ = static_cast<std::uint16_t>((ax_ & 0x00FF) | ((value & 0xFF) << 8));
      break;
  }
}

void StepDecryptor::Execute(const StepInstruction& instruction, std::uint16_t& word) {
  const std::uint16_t target = Value(instruction.destination, instruction, word);
  const std::uint16_t operand = Value(instruction.source, instruction, word);
  const std::uint8_t bits = WordOperand(instruction.destination) ? 16 : 8;
  std::uint16_t result = 0;
  switch (instruction.operation) {
    case kAdd:
      result = static_cast<std::uint16_t>(target + operand);
      break;
    case kSub:
      result = static_cast<std::uint16_t>(target - operand);
      break;
    case kXor:
      result = static_cast<std::uint16_t>(target ^ operand);
      break;
    case kNot:
      result = static_cast<std::uint16_t>(~target);
      break;
    case kNeg:
      result = static_cast<std::uint16_t>(0u - target);
      break;
    case kInc:
      result = static_cast<std::uint16_t>(target + 1);
      break;
    case kDec:
      result = static_cast<std::uint16_t>(target - 1);
      break;
    case kRol:
    case kRor:
      result = Rotate(target, operand, instruction.operation == kRol, bits);
      break;
  }
  Store(instruction.destination, result, word);
}

}  // namespace zub
