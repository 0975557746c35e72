// The compiled parts of Boost.Asio (with its TLS streams) and Boost.Beast, built once here: the
// targets that link boost_net define BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION, so their units no longer compile these functions each.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
