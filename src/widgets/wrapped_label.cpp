#include "widgets/wrapped_label.h"

#include <QLabel>

namespace vm {

void wrap_to_width(QLabel* label) {
  if (!label) return;
  label->setWordWrap(true);  // first: it marks the policy as height-for-width
  QSizePolicy policy = label->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  label->setSizePolicy(policy);
}

}  // namespace vm
