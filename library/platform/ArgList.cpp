#include <arckit/platform/ArgList.h>

namespace arckit {

TVarRec TVarRec::ShortString(const std::string& s) {
    TVarRec r(Kind::vtShortString);
    r.string = s.substr(0, 255);
    return r;
}

TVarRec TVarRec::PPChar(const char* const* p) {
    TVarRec r(Kind::vtPPChar);
    r.ppchar = p;
    return r;
}

TVarRec TVarRec::Ignored(Kind k) { return TVarRec(k); }

}  // namespace arckit
