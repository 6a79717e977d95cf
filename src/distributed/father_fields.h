#pragma once
// The father's fields a piece of work carries, copied between the records that hold them: the work
// message, a job's work fields and the job image. Each value takes the type of its target field.
#include <type_traits>

namespace quorvane {

template <class To, class From>
void CopyFatherFields(To& to, const From& from) {
  auto copy = [](auto& target, const auto& source) {
    target = static_cast<std::remove_reference_t<decltype(target)>>(source);
  };
  copy(to.fatherState, from.fatherState);
  copy(to.fatherNodeType, from.fatherNodeType);
  copy(to.fatherBestScore, from.fatherBestScore);
  copy(to.fatherAlpha, from.fatherAlpha);
  copy(to.fatherBeta, from.fatherBeta);
  copy(to.fatherPly, from.fatherPly);
  copy(to.fatherDepth, from.fatherDepth);
  copy(to.fatherNullDepth, from.fatherNullDepth);
  copy(to.fatherNwAlpha, from.fatherNwAlpha);
  copy(to.fatherNwBeta, from.fatherNwBeta);
  copy(to.fatherCarryA, from.fatherCarryA);
  copy(to.fatherCarryB, from.fatherCarryB);
  copy(to.childIndex, from.childIndex);
  copy(to.fatherFlags, from.fatherFlags);
  copy(to.fatherParentFlags, from.fatherParentFlags);
  copy(to.fatherExtraB, from.fatherExtraB);
  copy(to.fatherExtraA, from.fatherExtraA);
  copy(to.fatherTableAuxMove, from.fatherTableAuxMove);
  copy(to.fatherCurrentMove, from.fatherCurrentMove);
  copy(to.fatherHandle, from.fatherHandle);
}

}  // namespace quorvane
