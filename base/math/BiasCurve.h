#pragma once
// Bends a parameter t in [0, 1] so that the point a / (a + b) maps to one
// half: the heavier weight keeps its side of the curve longer. Used when
// mixing colours.
namespace bh {

double BiasCurve(double a, double b, double t);

}  // namespace bh
