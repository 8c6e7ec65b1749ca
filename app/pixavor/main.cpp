// The helper that reads SEPA payment QR codes for the program: from a PNG
// picture the program sends, or from the camera's frames. It speaks only on
// the socket the program gave it as descriptor 3 and ends when the program
// closes it (or ends it).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

#include <QCamera>
#include <QGuiApplication>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QSocketNotifier>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <ZXing/ReadBarcode.h>

#include "EPCPayload.h"
#include "cf/HelperMessages.h"

namespace {

// Every message here carries this name. The constants below are the kinds of message, except
// kPNGData, which is the key of the picture in a message's info.
constexpr std::string_view kNotificationName = "QRSepaCodeDataNotification";
constexpr std::string_view kHelperStarted = "QRSepaCodeDataNotificationHelperAppStarted";
constexpr std::string_view kOpenCamera = "QRSepaCodeDataNotificationOpenCamera";
constexpr std::string_view kReadPNG = "QRSepaCodeDataNotificationReadPNG";
constexpr std::string_view kPNGData = "QRSepaCodeDataNotificationPNGData";
constexpr std::string_view kEPCData = "QRSepaCodeDataNotificationEPCData";

// Stays -1 until main has read the --channel= argument; Post and the receiving side both use it.
int gChannel = -1;

// Sends the whole frame, in several pieces when the socket takes only a part at a time.
// MSG_NOSIGNAL turns writing to a closed socket into an error result, where SIGPIPE would
// otherwise end the process. An empty frame counts as a failure.
bool Post(const cf::HelperMessage& message) {
    const std::string frame = cf::EncodeHelperMessage(message);
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t count = ::send(gChannel, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return !frame.empty();
}

cf::HelperMessage Notification(std::string_view kind) {
    cf::HelperMessage message;
    message.name = kNotificationName;
    message.kind = kind;
    return message;
}

// The first QR code in the picture that holds a payment payload.
std::optional<pixavor::EPCPayload> ReadPaymentCode(const QImage& picture) {
    // A picture that could not be decoded arrives here as a null image.
    if (picture.isNull())
        return std::nullopt;
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels of `grey`, which must live until the search is over. The line
    // length is passed because QImage pads its rows to four bytes: a picture 5 pixels wide has
    // rows of 8 bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        // The raw bytes are taken, not the decoded text, because ReadEPCPayload does the character
        // set conversion itself.
        const auto& bytes = result.bytes();
        pixavor::EPCPayload payload;
        // A QR code with other content is refused here, and the search goes on with the next one
        // in the picture.
        if (pixavor::ReadEPCPayload(std::span<const uint8_t>(bytes.data(), bytes.size()), payload) ==
            pixavor::EPCError::None)
            return payload;
    }
    return std::nullopt;
}

// The texts are sent even when empty, but the amount only when there is one, so the receiver tells
// a missing amount by the missing key. Version, character set and the note to the payer are not
// passed on.
void PostPayload(const pixavor::EPCPayload& payload) {
    cf::HelperMessage message = Notification(kEPCData);
    auto text = [&](const char* key, const std::string& value) {
        message.info.emplace(key, cf::HelperValue::Text(value));
    };
    text("bic", payload.bic);
    text("name", payload.name);
    text("iban", payload.iban);
    text("currency", payload.currency);
    text("purposeCode", payload.purposeCode);
    text("referenceText", payload.referenceText);
    text("remittanceInformation", payload.remittanceInformation);
    // The receiver reads a number; it rounds to the cent again.
    if (payload.cents > 0)
        message.info.emplace("amount", cf::HelperValue::Number(static_cast<double>(payload.cents) / 100.0));
    Post(message);
}

// Takes frames from the first open request until one of them holds a payment code. fOpen and fDone
// only ever change from false to true, so one reader posts at most one payload.
class CameraReader {
public:
    explicit CameraReader(std::string testFrame) : fTestFrame(std::move(testFrame)) {}

    void Open() {
        // A repeated request changes nothing, also after the code was read or when no camera was
        // found.
        if (fOpen)
            return;
        fOpen = true;
        // A test gives one picture as the camera's only frame.
        if (!fTestFrame.empty()) {
            // The zero timer hands the picture over from the event loop, after Open has returned,
            // as a camera's frame would come.
            QTimer::singleShot(0, [this] { Frame(QImage(QString::fromStdString(fTestFrame))); });
            return;
        }
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            std::fprintf(stderr, "Pixavor: no camera\n");
            return;
        }
        // The media back end starts only here: reading pictures needs none.
        fSession = std::make_unique<QMediaCaptureSession>();
        fCamera = std::make_unique<QCamera>(device);
        fSink = std::make_unique<QVideoSink>();
        fSession->setCamera(fCamera.get());
        fSession->setVideoSink(fSink.get());
        QObject::connect(fSink.get(), &QVideoSink::videoFrameChanged,
                         [this](const QVideoFrame& frame) { Frame(frame.toImage()); });
        fCamera->start();
    }

private:
    void Frame(const QImage& picture) {
        // A frame that still arrives after the code was read is dropped.
        if (fDone)
            return;
        if (const std::optional<pixavor::EPCPayload> payload = ReadPaymentCode(picture)) {
            // One code per request: the program closes the reader then.
            fDone = true;
            // With a test frame no camera was made.
            if (fCamera)
                fCamera->stop();
            PostPayload(*payload);
        }
    }

    std::string fTestFrame;
    bool fOpen = false;
    bool fDone = false;
    // Members are destroyed in reverse order, so the sink goes first, and with it the connection
    // that calls Frame.
    std::unique_ptr<QMediaCaptureSession> fSession;
    std::unique_ptr<QCamera> fCamera;
    std::unique_ptr<QVideoSink> fSink;
};

// Messages with another name, an unknown kind or no picture data are passed over in silence. A
// picture without a payment code gets no answer either.
void Handle(const cf::HelperMessage& message, CameraReader& camera) {
    if (message.name != kNotificationName)
        return;
    if (message.kind == kOpenCamera) {
        camera.Open();
    } else if (message.kind == kReadPNG) {
        const auto data = message.info.find(std::string(kPNGData));
        if (data == message.info.end() || data->second.type != cf::HelperValue::Type::Data)
            return;
        const QByteArray bytes(data->second.bytes.data(), static_cast<qsizetype>(data->second.bytes.size()));
        if (const std::optional<pixavor::EPCPayload> payload = ReadPaymentCode(QImage::fromData(bytes, "PNG")))
            PostPayload(*payload);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string testFrame;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // The offsets 10 and 15 below are the lengths of "--channel=" and "--camera-frame=" and
        // must change with these texts.
        if (argument.rfind("--channel=", 0) == 0)
            gChannel = std::atoi(argv[i] + 10);
        else if (argument.rfind("--camera-frame=", 0) == 0)
            testFrame = argv[i] + 15;
    }
    if (gChannel < 0) {
        std::fprintf(stderr, "Pixavor: started without the program's channel\n");
        return 2;
    }
    // The application object must exist before the notifier and the camera, which work through its
    // event loop. Being declared first, it is also destroyed last.
    QGuiApplication application(argc, argv);
    CameraReader camera(testFrame);
    cf::HelperMessageReader reader;
    QSocketNotifier notifier(gChannel, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        uint8_t buffer[65536];
        // One read per activation is enough: the notifier fires again while data is waiting. A
        // result of 0 means that the program closed its end.
        const ssize_t count = ::recv(gChannel, buffer, sizeof buffer, 0);
        if (count <= 0) {
            application.quit();
            return;
        }
        const bool wellFormed =
            reader.Deliver(std::span<const uint8_t>(buffer, static_cast<size_t>(count)), [&](const auto& message) {
                Handle(message, camera);
                return true;
            });
        // Malformed data ends the helper in the same way as a closed channel: exec returns and the
        // exit code is 0.
        if (!wellFormed)
            application.quit();
    });
    // Announced only when the notifier is connected. If the message cannot be sent, the helper
    // ends with 1 and never enters the event loop.
    if (!Post(Notification(kHelperStarted)))
        return 1;
    return application.exec();
}
