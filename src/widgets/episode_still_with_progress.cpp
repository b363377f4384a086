/*
 * Limits progress values for drawing.
 */
#include "widgets/episode_still_with_progress.h"

#include <algorithm>
#include <cmath>

double EpisodeStillRules::clampProgress(double progress)
{
    // NaN must not reach std::clamp, which needs ordered values.
    if (std::isnan(progress))
        return 0;
    return std::clamp(progress, 0.0, 1.0);
}
