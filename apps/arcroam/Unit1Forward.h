// The main form's name, for the headers of its parts that hold it only by reference.
#pragma once

namespace arckit::apps::Unit1 {
class TForm1;
}  // namespace arckit::apps::Unit1
