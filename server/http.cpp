// http.cpp - the HTTP/1.1 server (Boost.Beast on Asio): deadlines per request, size limits, TLS, keep-alive.
// SPDX-License-Identifier: MIT
#include "http.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/version.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tablero
{
namespace
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Accepts TCP connections, plain or under TLS, and carries HTTP requests from the socket to
// `atender` and the answers back. servirHttp opens the port and runs one io_context on several
// threads; Oyente accepts and starts a Sesion per connection. A Sesion is a chain of asynchronous
// steps: headers, perhaps a 100 Continue, body, route, answer, then the next request or a closing
// drain. The handlers of both classes hold a shared_ptr to their object, so it lives while an
// operation is pending. Sessions share one Comun of references, which servirHttp keeps valid until
// its threads have ended.
const std::size_t MAX_CABECERAS = 8192; // the request line and every header together

struct Comun {
    const OpcionesHttp &o;
    Contexto &c;
};

// Flujo is either a plain tcp_stream or an ssl_stream around one. get_lowest_layer finds the TCP
// stream in both, and that is where the deadlines and the socket are, so the steps below are
// written once. Must be owned by a shared_ptr before `empezar`, because shared_from_this is called
// there.
template <class Flujo> class Sesion : public std::enable_shared_from_this<Sesion<Flujo>>
{
  public:
    template <class... A>
    Sesion(Comun &comun, std::string direccion, A &&...a)
        : comun_(comun), direccion_(std::move(direccion)), flujo_(std::forward<A>(a)...)
    {
    }

    void empezar()
    {
        if constexpr (std::is_same_v<Flujo, beast::tcp_stream>) {
            leer();
        } else {
            // The handshake has its own deadline, and `leer` sets a new one after it. If the
            // handshake fails no further operation is started, so the last shared_ptr goes and the
            // connection closes without an answer.
            beast::get_lowest_layer(flujo_).expires_after(std::chrono::seconds(comun_.o.segundosPeticion));
            flujo_.async_handshake(ssl::stream_base::server,
                                   [yo = this->shared_from_this()](beast::error_code ec) {
                                       if (!ec)
                                           yo->leer();
                                   });
        }
    }

  private:
    Comun &comun_;
    std::string direccion_;
    Flujo flujo_;
    // Kept from one request to the next: a read may bring in bytes of the following request, and
    // they wait here for the next parser.
    beast::flat_buffer bufer_;
    // Optional so that `leer` can build a new parser for each request; a Beast parser handles a
    // single message.
    std::optional<http::request_parser<http::string_body>> lector_;
    // A member, like `seguir_`, because async_write keeps a reference to the message until its
    // handler runs; a local would be gone by then.
    http::response<http::string_body> respuesta_;
    http::response<http::empty_body> seguir_;

    void leer()
    {
        // Destroys the previous request's parser and starts a fresh one, so the limits have to be
        // set again each time. The deadline below starts before any byte arrives, so idle time on
        // a kept-alive connection counts towards it too.
        lector_.emplace();
        lector_->header_limit(MAX_CABECERAS);
        lector_->body_limit(MAX_CUERPO);
        // One deadline for the whole request: a client that trickles its bytes is dropped at it.
        beast::get_lowest_layer(flujo_).expires_after(std::chrono::seconds(comun_.o.segundosPeticion));
        http::async_read_header(
            flujo_, bufer_, *lector_,
            [yo = this->shared_from_this()](beast::error_code ec, std::size_t) { yo->alLeerCabeceras(ec); });
    }

    void alLeerCabeceras(beast::error_code ec)
    {
        // These two errors still get an answer. Others, such as a timeout or a client that has
        // gone, end the connection without one.
        if (ec == http::error::header_limit)
            return fallo(431, "cabeceras", "the request's headers are too large");
        // The parser refuses a stated length past the limit as soon as it has the headers.
        if (ec == http::error::body_limit)
            return fallo(413, "demasiado_grande", "larger than any replay can be");
        if (ec)
            return cerrar(ec);
        auto &cabeceras = lector_->get();
        // Refused before the body is read past the limit.
        if (lector_->content_length() && *lector_->content_length() > MAX_CUERPO)
            return fallo(413, "demasiado_grande", "larger than any replay can be");
        // Such a client holds its body back until it is told to go on. The length was checked
        // first, so an oversized upload is answered with 413 instead of an invitation to send it.
        if (beast::iequals(cabeceras[http::field::expect], "100-continue")) {
            seguir_ = http::response<http::empty_body>(http::status::continue_, 11);
            http::async_write(flujo_, seguir_,
                              [yo = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return yo->cerrar(ec);
                                  yo->leerCuerpo();
                              });
            return;
        }
        leerCuerpo();
    }

    // Goes on with the same parser and buffer, so body bytes that came in along with the headers
    // are not lost.
    void leerCuerpo()
    {
        http::async_read(
            flujo_, bufer_, *lector_,
            [yo = this->shared_from_this()](beast::error_code ec, std::size_t) { yo->alLeer(ec); });
    }

    void alLeer(beast::error_code ec)
    {
        // Reached by a body with no stated length, such as a chunked one, whose size shows only as
        // it arrives.
        if (ec == http::error::body_limit)
            return fallo(413, "demasiado_grande", "larger than any replay can be");
        if (ec)
            return cerrar(ec);
        auto pedida = lector_->release();
        Peticion p;
        p.metodo = std::string(pedida.method_string());
        p.destino = std::string(pedida.target());
        p.cuerpo = std::move(pedida.body());
        p.direccion = direccion_;
        // Without trasProxy the header is ignored, so a client cannot choose the address its
        // submissions are counted under. Behind a proxy that sends no such header, the socket's
        // address stays.
        if (comun_.o.trasProxy && !pedida["X-Real-IP"].empty())
            p.direccion = std::string(pedida["X-Real-IP"]);
        // The routes may wait for a verifier or the database: this thread waits with them.
        Respuesta r = atender(p, comun_.c);
        responder(r, !pedida.keep_alive());
    }

    // Closes after the answer because the rest of the refused request may still be unread, and
    // would otherwise be taken for the start of the next one.
    void fallo(int estado, const char *codigo, const char *motivo)
    {
        responder(error(estado, codigo, motivo), true);
    }

    void responder(const Respuesta &r, bool cierre)
    {
        respuesta_ = http::response<http::string_body>(static_cast<http::status>(r.estado), 11);
        respuesta_.set(http::field::server, "vorn-tablero");
        respuesta_.set(http::field::content_type, r.tipo);
        respuesta_.set(http::field::cache_control, "no-store");
        respuesta_.set("X-Content-Type-Options", "nosniff");
        // `set` replaces a field of the same name, so a header from the route wins over the
        // defaults above.
        for (const auto &c : r.cabeceras)
            respuesta_.set(c.first, c.second);
        respuesta_.body() = r.cuerpo;
        respuesta_.keep_alive(!cierre);
        // Works out Content-Length from the body, so it has to follow the assignment of the body.
        respuesta_.prepare_payload();
        beast::get_lowest_layer(flujo_).expires_after(std::chrono::seconds(comun_.o.segundosRespuesta));
        http::async_write(flujo_, respuesta_,
                          [yo = this->shared_from_this(), cierre](beast::error_code ec, std::size_t) {
                              if (ec || cierre)
                                  return yo->cerrar(ec);
                              yo->leer();
                          });
    }

    void cerrar(beast::error_code)
    {
        // The error is ignored: the socket may already be closed, for instance by an expired
        // deadline. The local `tcp` hides the alias, but `tcp::` still finds the type, since a
        // name before :: is looked up among types and namespaces only.
        beast::error_code ec;
        auto &tcp = beast::get_lowest_layer(flujo_);
        tcp.socket().shutdown(tcp::socket::shutdown_send, ec);
        // What the client still sends (the rest of a refused body) is read and dropped for a while, so
        // that it can finish sending and read the answer rather than meet a reset connection.
        tcp.expires_after(std::chrono::seconds(2));
        vaciar();
    }

    // Reads from the TCP layer even under TLS, so the bytes are dropped undecrypted. The deadline
    // is not renewed here: two seconds is the limit for the whole drain, not for one read. The
    // first error, end of stream included, ends the loop and frees the session.
    void vaciar()
    {
        beast::get_lowest_layer(flujo_).async_read_some(
            asio::buffer(resto_), [yo = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (!ec)
                    yo->vaciar();
            });
    }
    char resto_[16384];
};

class Oyente : public std::enable_shared_from_this<Oyente>
{
  public:
    Oyente(asio::io_context &io, Comun &comun, tcp::acceptor &aceptor, ssl::context *tls)
        : io_(io), comun_(comun), aceptor_(aceptor), tls_(tls)
    {
    }
    void aceptar()
    {
        // Gives each connection its own strand, so the completion handlers of one session do not
        // run at the same time although several threads run the io_context.
        aceptor_.async_accept(asio::make_strand(io_), [yo = shared_from_this()](beast::error_code ec,
                                                                                tcp::socket s) {
            if (!ec) {
                beast::error_code e2;
                // Fails if the client has already gone; the address is then empty and the session
                // starts all the same.
                auto remoto = s.remote_endpoint(e2);
                std::string direccion = e2 ? "" : remoto.address().to_string();
                if (yo->tls_ != nullptr)
                    std::make_shared<Sesion<beast::ssl_stream<beast::tcp_stream>>>(yo->comun_, direccion,
                                                                                   std::move(s), *yo->tls_)
                        ->empezar();
                else
                    std::make_shared<Sesion<beast::tcp_stream>>(yo->comun_, direccion, std::move(s))
                        ->empezar();
            }
            if (yo->aceptor_.is_open())
                yo->aceptar();
        });
    }

  private:
    asio::io_context &io_;
    Comun &comun_;
    tcp::acceptor &aceptor_;
    ssl::context *tls_;
};

} // namespace

// Blocks until a signal stops the io_context. Problems with the certificate, key, address or port
// are printed and return 1 before `escuchando` is called.
int servirHttp(const OpcionesHttp &o, Contexto &c, const std::function<void(unsigned short)> &escuchando)
{
    asio::io_context io(o.hilos);
    std::optional<ssl::context> tls;
    try {
        if (!o.certificado.empty()) {
            tls.emplace(ssl::context::tls_server);
            tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
            tls->use_certificate_chain_file(o.certificado);
            tls->use_private_key_file(o.clave, ssl::context::pem);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn-tablero: TLS: %s\n", e.what());
        return 1;
    }
    tcp::acceptor aceptor(io);
    try {
        // make_address takes a numeric address and throws on a host name such as "localhost".
        tcp::endpoint punto(asio::ip::make_address(o.direccion), o.puerto);
        aceptor.open(punto.protocol());
        aceptor.set_option(asio::socket_base::reuse_address(true));
        aceptor.bind(punto);
        aceptor.listen(asio::socket_base::max_listen_connections);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn-tablero: cannot listen on %s:%u: %s\n", o.direccion.c_str(),
                     (unsigned)o.puerto, e.what());
        return 1;
    }
    Comun comun{o, c};
    std::make_shared<Oyente>(io, comun, aceptor, tls ? &*tls : nullptr)->aceptar();
    asio::signal_set senales(io, SIGINT, SIGTERM);
    // `stop` makes `run` return in every thread once its current handler ends. A route that is
    // waiting on a verifier therefore delays the joins below.
    senales.async_wait([&](beast::error_code, int) { io.stop(); });
    // Asks the socket for the port, because with port 0 the system chose it in `bind`.
    escuchando(aceptor.local_endpoint().port());
    std::vector<std::thread> hilos;
    // Starts at 1 because the calling thread also runs the io_context: with hilos = 4, three are
    // created here.
    for (int i = 1; i < o.hilos; i++)
        hilos.emplace_back([&io] { io.run(); });
    io.run();
    for (auto &h : hilos)
        h.join();
    return 0;
}

} // namespace tablero
