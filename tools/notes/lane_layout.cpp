#include "lane_layout.h"

#include <algorithm>

namespace notes {

namespace {

// How much of the room beyond each lane's least a lane takes: its keys, or three keys' worth
// for each row of drums.
int Weight(const Lane& lane) {
    return lane.kinds.empty() ? lane.high - lane.low + 1 : 3 * static_cast<int>(lane.kinds.size());
}

} // namespace

std::vector<Lane> LayOutLanes(const NoteRoll& roll, int64_t now, int top, int height,
                              int labelPixels) {
    std::vector<Lane> lanes;
    for (int c = 0; c < note_feed::Channels; ++c) {
        const Part& part = roll.PartOf(c);
        if (!part.SoundedBy(now) || c == note_feed::DrumChannel) {
            continue;
        }
        Lane lane;
        lane.channel = c;
        // A key of room above and below the range, so its highest and lowest notes clear the
        // lane's edges.
        lane.low = std::max(0, part.low - 1);
        lane.high = std::min(127, part.high + 1);
        const int missing = LeastKeysShown - (lane.high - lane.low + 1);
        if (missing > 0) {
            lane.low = std::max(0, lane.low - missing / 2);
            lane.high = std::min(127, lane.low + LeastKeysShown - 1);
            lane.low = std::max(0, lane.high - LeastKeysShown + 1);
        }
        lanes.push_back(lane);
    }
    const Part& drums = roll.PartOf(note_feed::DrumChannel);
    if (drums.SoundedBy(now)) {
        Lane lane;
        lane.channel = note_feed::DrumChannel;
        for (int k = 0; k < DrumKinds; ++k) {
            if (drums.kinds[k]) {
                lane.kinds.push_back(static_cast<DrumKind>(k));
            }
        }
        lanes.push_back(lane);
    }
    if (lanes.empty() || height <= 0) {
        return lanes;
    }

    // Each lane first gets what its label needs (each row of drums what its own label needs);
    // what is left goes by weight. When even that does not fit, the least shrinks evenly.
    const int labelRoom = labelPixels * 7 / 4;
    std::vector<int> least;
    int leastTotal = 0, weightTotal = 0;
    for (const Lane& lane : lanes) {
        const int rows = lane.kinds.empty() ? 1 : static_cast<int>(lane.kinds.size());
        least.push_back(labelRoom * rows);
        leastTotal += least.back();
        weightTotal += Weight(lane);
    }
    const int spare = std::max(0, height - leastTotal);
    int y = top;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        Lane& lane = lanes[i];
        const int own = leastTotal > height
                            ? least[i] * height / leastTotal
                            : least[i] + spare * Weight(lane) / std::max(1, weightTotal);
        lane.top = y;
        lane.height = i + 1 == lanes.size() ? top + height - y : own;
        y += lane.height;
    }
    return lanes;
}

} // namespace notes
