#pragma once
// The engine's arrays: nested growable arrays indexed from 0, of 32-bit
// integers or doubles, sized through InitVctr2D / InitVctr3D. The genotype
// array X is individual x copy x locus, raw allele values, negative = missing.

#include <cstdint>
#include <vector>

using Vctr1DInt = std::vector<int32_t>;
using Vctr2DInt = std::vector<Vctr1DInt>;
using Vctr3DInt = std::vector<Vctr2DInt>;
using Vctr1DDbl = std::vector<double>;
using Vctr2DDbl = std::vector<Vctr1DDbl>;
using Vctr3DDbl = std::vector<Vctr2DDbl>;

// Each form sizes an empty target and fills it. On a target that already
// holds an element it prints "V Already Initialized - InitVctr2D" (or
// "...InitVctr3D") and leaves the target as it was. A negative size counts
// as 0.
void InitVctr2D(Vctr2DInt &v, int rows, int columns, int32_t fill);
void InitVctr2D(Vctr2DDbl &v, int rows, int columns, double fill);
void InitVctr2D(Vctr2DDbl &v, int rows, const Vctr1DInt &rowLengths, double fill);
void InitVctr3D(Vctr3DInt &v, int size1, int size2, int size3, int32_t fill);
void InitVctr3D(Vctr3DDbl &v, int size1, int size2, const Vctr1DInt &size3, double fill);

// True when X is exactly N x A x L.
bool IsShaped(const Vctr3DInt &X, int N, int A, int L);
