// Key tables, generated at compile time by the additive-feedback rule of glibc random() in its
// default (seed 1) state, so that the keys never depend on the C library at run time.
#include "position/keys.h"

namespace quorvane {

namespace {

// 13 piece indices (0 is unused) times 192 cells; the 156 material keys are 13 indices times 12
// list slots.
constexpr int PIECE_SQUARE_KEY_COUNT = 2496;
constexpr int MATERIAL_KEY_COUNT = 156;
constexpr int OUTPUTS_NEEDED = 2 * PIECE_SQUARE_KEY_COUNT + MATERIAL_KEY_COUNT;  // 5148
constexpr int DISCARDED = 344;  // outputs the generator throws away after seeding

// Outputs r[0..OUTPUTS_NEEDED) of the generator.
struct RandomOutputs {
  uint32_t r[OUTPUTS_NEEDED];
};

constexpr RandomOutputs MakeRandomOutputs() {
  constexpr int STATES = OUTPUTS_NEEDED + DISCARDED;
  RandomOutputs out{};
  uint32_t s[STATES] = {};
  s[0] = 1;
  // The product needs up to 46 bits, hence the 64-bit factor before the modulo.
  for (int i = 1; i < 31; ++i) s[i] = uint32_t((16807ull * s[i - 1]) % 2147483647ull);
  for (int i = 31; i < 34; ++i) s[i] = s[i - 31];
  for (int i = 34; i < STATES; ++i) s[i] = s[i - 31] + s[i - 3];  // wraps modulo 2^32
  // The shift drops the lowest bit and leaves 31-bit outputs, so bits 63 and 31 of every
  // piece-square key are zero.
  for (int k = 0; k < OUTPUTS_NEEDED; ++k) out.r[k] = s[k + DISCARDED] >> 1;
  return out;
}

constexpr RandomOutputs OUTPUTS = MakeRandomOutputs();

constexpr std::array<uint64_t, PIECE_SQUARE_KEY_COUNT> MakePieceSquareKeys() {
  std::array<uint64_t, PIECE_SQUARE_KEY_COUNT> keys{};
  // Each key takes two consecutive outputs, the first as its high half; the material keys start
  // behind them at output 4992.
  for (int j = 0; j < PIECE_SQUARE_KEY_COUNT; ++j)
    keys[j] = (uint64_t(OUTPUTS.r[2 * j]) << 32) | OUTPUTS.r[2 * j + 1];
  return keys;
}

constexpr std::array<uint32_t, MATERIAL_KEY_COUNT> MakeMaterialKeys() {
  std::array<uint32_t, MATERIAL_KEY_COUNT> keys{};
  for (int j = 0; j < MATERIAL_KEY_COUNT; ++j) keys[j] = OUTPUTS.r[2 * PIECE_SQUARE_KEY_COUNT + j];
  return keys;
}

}  // namespace

constexpr std::array<uint64_t, 2496> PieceSquareKeys = MakePieceSquareKeys();
constexpr std::array<uint32_t, 156> MaterialKeys = MakeMaterialKeys();

// These checks pin the generator and the order of drawing: a white pawn on a2 is 192 + 0x60, a
// black king on e8 is 192 * 12 + 0x04.
static_assert(PieceSquareKeys[0] == 0x6b8b4567327b23c6ull);
static_assert(PieceSquareKeys[192 + 0x60] == 0x50abcec97635aa2aull);
static_assert(PieceSquareKeys[192 * 12 + 0x04] == 0x0409b2e732388bbeull);
static_assert(MaterialKeys[0] == 0x020342bfu);
static_assert(MaterialKeys[12] == 0x4b0335fau);

// XOR makes the result independent of the order within a piece list. Side to move, castling rights
// and en passant file are not mixed in here.
PositionKeys KeysFromScratch(const Position& pos) {
  uint64_t hash = 0;
  uint64_t pawnHash = 0;
  uint32_t material = 0;
  for (int index = 1; index <= 12; ++index) {
    const bool pawn = index == WHITE_PAWN_INDEX || index == BLACK_PAWN_INDEX;
    for (int k = 0; k < pos.pieceCount[index]; ++k) {
      const uint64_t key = PieceSquareKeys[192 * index + pos.pieceList[index][k]];
      hash ^= key;
      if (pawn) pawnHash ^= key;
      // Keyed by list slot, not square, so only the piece counts matter: two white pawns give
      // MaterialKeys[12] ^ MaterialKeys[13] wherever they stand.
      material ^= MaterialKeys[12 * index + k];
    }
  }
  return PositionKeys{hash, pawnHash, material};
}

// Replaces all three stored keys, so the piece lists and counts must be complete before the call.
void ComputeKeys(Position& pos) {
  const PositionKeys keys = KeysFromScratch(pos);
  pos.hashKey = keys.hashKey;
  pos.pawnHashKey = keys.pawnHashKey;
  pos.materialKey = keys.materialKey;
}

}  // namespace quorvane
