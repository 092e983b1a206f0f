/* A stand-in for a user's quality estimator library. Built twice: with the export
 * "Estimator", and with CORVANE_TEST_WITHOUT_ESTIMATOR as a library that lacks it.
 *
 * The value is width × 1000 + the green byte of the bottom-left pixel, so it depends on
 * the width, the height, the stride and the pixel pointer at once. */
#include "registration/QualityEstimator.h"

#ifdef CORVANE_TEST_WITHOUT_ESTIMATOR
double NotTheEstimator(const CorvaneQualityBox* box) { return box->width; }
#else
double Estimator(const CorvaneQualityBox* box) {
    const uint8_t* bottomLeft = box->pixels + (box->height - 1) * box->stride;
    return box->width * 1000.0 + bottomLeft[1];
}
#endif
