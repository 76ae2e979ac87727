// The one translation unit that holds the compiled implementation of Asio, Asio's SSL
// support and Beast (the project builds them with separate compilation).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
