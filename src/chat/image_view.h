#pragma once
// A thumbnail of a chat message opened in the image preview, or a warning that its file
// is gone. Only a regular file inside the working folder opens, as for the thumbnails:
// a marker's path can be typed by the user. GUI thread.
#include <QString>

namespace vm {

class ChatActionOps;
class ChatWindowOps;

class ImageView {
 public:
  ImageView(ChatWindowOps& ops, ChatActionOps& actions) : ops_(ops), act_(actions) {}

  // "view_img": "<message id>|<index in the message's image list>".
  void _action_view_image_index(const QString& payload);
  // "view_image": the message id; the first marker on one line. No page sends it.
  void _action_view_image(const QString& payload);

 private:
  void open_or_warn(const QString& path);
  ChatWindowOps& ops_;
  ChatActionOps& act_;
};

}  // namespace vm
