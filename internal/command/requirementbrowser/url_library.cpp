// Boost.URL's compiled parts. The library builds header-only when exactly one
// translation unit of the program includes its sources; this is that unit, so
// no other file may include <boost/url/src.hpp>.
#include <boost/url/src.hpp>
