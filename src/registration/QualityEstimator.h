/* The interface of a user-supplied frame-quality estimator for the "DLL" quality
 * method. Build a shared library (for example libquality.so) that exports
 *
 *     double Estimator(const CorvaneQualityBox* box);
 *
 * with C linkage. It is called once per frame with the aligned box of that frame and
 * returns its quality: larger means sharper. The pixel memory is valid only during the
 * call. */
#ifndef CORVANE_QUALITY_ESTIMATOR_H
#define CORVANE_QUALITY_ESTIMATOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CorvaneQualityBox {
    int32_t width;          /* pixels per row (the box side) */
    int32_t height;         /* rows (the box side) */
    int32_t stride;         /* bytes from one row to the next */
    const uint8_t* pixels;  /* rows from the top, 3 bytes per pixel: blue, green, red */
} CorvaneQualityBox;

typedef double (*CorvaneEstimatorFn)(const CorvaneQualityBox* box);

#ifdef __cplusplus
}
#endif

#endif
