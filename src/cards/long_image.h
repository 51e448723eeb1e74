#pragma once
// Cutting a long chat screenshot into slice files for the vision model: between message
// bubbles where they can be found, else into overlapping slices of a fixed height.
//
// Slice files are named <base>_slice_<i><ext> beside the source (the program's own copy
// in data/uploads), where the clean-ups of the window look for them; a GIF source gets
// PNG slices, since GIF cannot be written. Each file is written under a temporary name
// and renamed, owner-only, so two cuts of one source never mix their bytes.
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

#include "cards/message_bands.h"

namespace vm {

using Span = RowRange;

// The rows of each slice, top to bottom: the first slice takes the title bar and up to
// `first_slice_msgs` messages, each further one up to `msgs_per_slice`, none reaching
// more than `max_slice_h` rows down to its last message's bottom unless one message is
// taller; a last slice under `min_tail` rows joins the one before. Only the image's
// height is read. Empty when `bands` is empty or the planning fails.
std::vector<Span> plan_message_slices(const QImage& img, const std::vector<Band>& bands, int max_slice_h = 900,
                                      int msgs_per_slice = 6, int first_slice_msgs = 4, int min_tail = 250);

// The slice files cut between messages, top to bottom; { image_path } when the image is
// shorter than 2000 rows or less than 3 times as tall as wide; else what split_long_image
// gives when no messages are found or the cut fails. Never throws.
QStringList split_long_image_by_messages(const QString& image_path, int max_slice_h = 900, int msgs_per_slice = 6,
                                         int first_slice_msgs = 4, int max_width = 1200, int min_tail = 250);

// Slices of `max_slice_height` rows that overlap by `overlap` of their height, the last one
// ending at the image's bottom; { image_path } when the image is no taller than `max_ratio`
// times its width or anything fails (the files of this call are then removed). Never throws.
QStringList split_long_image(const QString& image_path, double max_ratio = 2.5, int max_slice_height = 1600,
                             int max_width = 1200, double overlap = 0.12);

// The name of slice `index` of `image_path`.
QString slice_path(const QString& image_path, int index);

}  // namespace vm
