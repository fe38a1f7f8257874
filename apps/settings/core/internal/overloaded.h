// One visitor of several lambdas, for std::visit over the settings program's variants.
#pragma once

namespace kestrune::settings::internal {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace kestrune::settings::internal
