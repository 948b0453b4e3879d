/*
 * Connects the type-independent operations of a model to the members that hold its values. Model
 * walks its class's properties and calls the virtual methods of ModelProperty; TypedModelProperty
 * finds the member through a member pointer and leaves the type's rules to ModelValueTraits. The
 * traits of optionals, nested models and lists build on those of their element, and nested models
 * lead back into Model, so whole object trees are handled. Decoding reports failure by returning
 * false with a reason, to which Model adds the key and class. A new member type needs only its own
 * specialisation of the traits.
 */
#pragma once

#include "APIServer.h"
#include "Model.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cmath>
#include <memory>
#include <optional>

// How a property is read from JSON.
struct ModelPropertyOptions {
    // JSON numbers are taken as their decimal text (object ids come as numbers or strings).
    bool numberAsString = false;
    // A string property that takes only these values; empty: any value.
    QStringList allowedValues;
    // Left out of descriptions (tokens).
    bool secret = false;

    static ModelPropertyOptions numberAsText()
    {
        ModelPropertyOptions options;
        options.numberAsString = true;
        return options;
    }
    // The list is checked when a string is read from JSON, not when an archive is read.
    static ModelPropertyOptions oneOf(const QStringList &values)
    {
        ModelPropertyOptions options;
        options.allowedValues = values;
        return options;
    }
    // Affects descriptions only; the value is still archived and written to JSON.
    static ModelPropertyOptions secretValue()
    {
        ModelPropertyOptions options;
        options.secret = true;
        return options;
    }
};

// One property of a model class: how its value is compared, copied, merged, archived and read from
// and written to JSON. TypedModelProperty implements it for a member of a given type.
class ModelProperty {
public:
    ModelProperty(QString name, const QString &jsonKeyPath, ModelPropertyOptions options);
    // A ModelClass owns its properties through pointers to this base, so deleting one must reach
    // the derived class.
    virtual ~ModelProperty() = default;

    // Also the key in archives: after a rename, a value archived under the old name is no longer
    // read.
    const QString &name() const { return propertyName; }
    // The JSON key path split at its points; empty when the property is not mapped from JSON.
    const QStringList &jsonKeyPath() const { return keyPath; }
    const ModelPropertyOptions &options() const { return propertyOptions; }

    // Whether the model lacks a value (a null string, an empty URL, no nested model, no number).
    virtual bool isAbsent(const Model &model) const = 0;
    // Absent, or an empty string, URL or list.
    virtual bool isEmptyValue(const Model &model) const = 0;
    // Both models must be of the class that declares the property or a subclass; the
    // implementation casts without a check, here and in the other methods.
    virtual bool hasEqualValue(const Model &a, const Model &b) const = 0;
    virtual void copyValue(Model &to, const Model &from) const = 0;
    virtual void mergeValue(Model &to, const Model &from) const = 0;
    // What it returns must be accepted by setArchivedValue, type included. Model asks only for
    // values that are not absent.
    virtual QVariant archivedValue(const Model &model) const = 0;
    // On failure it returns false, leaves the model as it was and stores a short reason such as
    // "expected text", which the caller completes with the property and class names.
    virtual bool setArchivedValue(Model &model, const QVariant &value, QString *failure) const = 0;
    // Sets the value from JSON that is neither null nor missing.
    virtual bool setJSONValue(Model &model, const QJsonValue &value, const ModelDecodingContext &context,
                              QString *failure) const = 0;
    virtual QJsonValue jsonValue(const Model &model) const = 0;
    // Gives the plain value even when the property is secret; Model::description checks that
    // option before calling.
    virtual QString describeValue(const Model &model) const = 0;

private:
    QString propertyName;
    QStringList keyPath;
    ModelPropertyOptions propertyOptions;
};

// Conversions of one value type, used by TypedModelProperty.
template <class T>
struct ModelValueTraits;

namespace modeldetail {

// Returns false in each case, so that a decoder can store its reason and leave in one statement. A
// null failure pointer means that the caller does not want the reason.
inline bool fail(QString *failure, const QString &reason)
{
    if (failure)
        *failure = reason;
    return false;
}

// A JSON number that is a whole number in the range of qint64.
inline std::optional<qint64> integerFromJSON(const QJsonValue &json)
{
    if (!json.isDouble())
        return std::nullopt;
    // Qt can hold a JSON integer as a 64-bit integer, which the variant's type reveals. Taking it
    // directly keeps ids beyond 9007199254740992 exact; going through a double could change their
    // last digits.
    const QVariant variant = json.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = json.toDouble();
    // A number held as a double counts only when it is whole and no larger than 2 to the 53rd,
    // beyond which neighbouring whole numbers share a double. So 3.0 gives 3 and 2.5 gives
    // nothing. The bound also keeps the cast below within qint64.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

}  // namespace modeldetail

template <>
struct ModelValueTraits<QString> {
    // Null and empty differ here: a null string is absent and skipped by merging and archiving,
    // while an empty one is a value that replaces the old text.
    static bool isAbsent(const QString &value) { return value.isNull(); }
    static bool isEmpty(const QString &value) { return value.isEmpty(); }
    // Qt compares a null and an empty string as equal, so this difference does not make two models
    // unequal.
    static bool equal(const QString &a, const QString &b) { return a == b; }
    static QVariant archive(const QString &value) { return value; }
    static bool unarchive(const QVariant &archived, QString &value, QString *failure)
    {
        // The exact type is demanded because QVariant would otherwise convert, for instance, a
        // number to text without complaint.
        if (archived.typeId() != QMetaType::QString)
            return modeldetail::fail(failure, QStringLiteral("expected text"));
        value = archived.toString();
        return true;
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &, const ModelPropertyOptions &options,
                         QString &value, QString *failure)
    {
        if (json.isString()) {
            value = json.toString();
        } else if (options.numberAsString && json.isDouble()) {
            // With numberAsString, the number 42 and the string "42" both end as the text 42, so
            // ids compare equal whichever form the server sends. 4.5 is refused.
            const auto integer = modeldetail::integerFromJSON(json);
            if (!integer)
                return modeldetail::fail(failure, QStringLiteral("expected a whole number"));
            value = QString::number(*integer);
        } else {
            return modeldetail::fail(failure, QStringLiteral("expected a string"));
        }
        // Tests the final text, after a number has been converted. An empty string is refused too
        // unless it is listed.
        if (!options.allowedValues.isEmpty() && !options.allowedValues.contains(value))
            return modeldetail::fail(failure, QStringLiteral("unexpected value “%1”").arg(value));
        return true;
    }
    static QJsonValue toJSON(const QString &value) { return value; }
    static QString describe(const QString &value) { return value; }
};

template <>
struct ModelValueTraits<bool> {
    // A Boolean has no state for "not set": false is archived, and a standard merge lets it
    // replace true. A property that must tell unset from false needs std::optional<bool>.
    static bool isAbsent(bool) { return false; }
    static bool isEmpty(bool) { return false; }
    static bool equal(bool a, bool b) { return a == b; }
    static QVariant archive(bool value) { return value; }
    static bool unarchive(const QVariant &archived, bool &value, QString *failure)
    {
        if (archived.typeId() != QMetaType::Bool)
            return modeldetail::fail(failure, QStringLiteral("expected a Boolean"));
        value = archived.toBool();
        return true;
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &, const ModelPropertyOptions &,
                         bool &value, QString *failure)
    {
        // No conversion from 0, 1 or the text "true".
        if (!json.isBool())
            return modeldetail::fail(failure, QStringLiteral("expected a Boolean"));
        value = json.toBool();
        return true;
    }
    static QJsonValue toJSON(bool value) { return value; }
    static QString describe(bool value) { return value ? QStringLiteral("YES") : QStringLiteral("NO"); }
};

template <>
struct ModelValueTraits<qint64> {
    // Zero is a value like any other, so a standard merge copies it. Use std::optional<qint64>
    // where a missing number matters.
    static bool isAbsent(qint64) { return false; }
    static bool isEmpty(qint64) { return false; }
    static bool equal(qint64 a, qint64 b) { return a == b; }
    static QVariant archive(qint64 value) { return QVariant::fromValue<qlonglong>(value); }
    static bool unarchive(const QVariant &archived, qint64 &value, QString *failure)
    {
        // Archives written here hold a LongLong, but the other integer types are accepted as well,
        // for a store that gives numbers back in another width. Text and floating-point values are
        // refused.
        switch (archived.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            value = archived.toLongLong();
            return true;
        default:
            return modeldetail::fail(failure, QStringLiteral("expected a whole number"));
        }
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &, const ModelPropertyOptions &,
                         qint64 &value, QString *failure)
    {
        const auto integer = modeldetail::integerFromJSON(json);
        if (!integer)
            return modeldetail::fail(failure, QStringLiteral("expected a whole number"));
        value = *integer;
        return true;
    }
    static QJsonValue toJSON(qint64 value) { return value; }
    static QString describe(qint64 value) { return QString::number(value); }
};

template <class V>
struct ModelValueTraits<std::optional<V>> {
    using Inner = ModelValueTraits<V>;
    // Adds the missing state to a type that has none of its own. Only the optional counts here:
    // one that holds an empty string is neither absent nor empty.
    static bool isAbsent(const std::optional<V> &value) { return !value; }
    static bool isEmpty(const std::optional<V> &value) { return !value; }
    static bool equal(const std::optional<V> &a, const std::optional<V> &b)
    {
        // Once both sides agree on having a value, an empty left side means that both are empty,
        // so neither is dereferenced without a value. An empty optional and one holding 0 are
        // different.
        return a.has_value() == b.has_value() && (!a || Inner::equal(*a, *b));
    }
    // The invalid variant is also what a map returns for a missing key, so unarchiving skips both
    // alike.
    static QVariant archive(const std::optional<V> &value) { return value ? Inner::archive(*value) : QVariant(); }
    static bool unarchive(const QVariant &archived, std::optional<V> &value, QString *failure)
    {
        // Decoded apart from the target, so a failure leaves the optional as it was.
        V inner{};
        if (!Inner::unarchive(archived, inner, failure))
            return false;
        value = inner;
        return true;
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &context,
                         const ModelPropertyOptions &options, std::optional<V> &value, QString *failure)
    {
        V inner{};
        if (!Inner::fromJSON(json, context, options, inner, failure))
            return false;
        value = inner;
        return true;
    }
    static QJsonValue toJSON(const std::optional<V> &value) { return value ? Inner::toJSON(*value) : QJsonValue(); }
    static QString describe(const std::optional<V> &value) { return value ? Inner::describe(*value) : QString(); }
};

template <>
struct ModelValueTraits<QUrl> {
    // A URL has no separate null state, so absent and empty are the same and merging an empty URL
    // keeps the old one.
    static bool isAbsent(const QUrl &value) { return value.isEmpty(); }
    static bool isEmpty(const QUrl &value) { return value.isEmpty(); }
    static bool equal(const QUrl &a, const QUrl &b) { return a == b; }
    // The encoded form is needed because parse reads strictly and would refuse characters that
    // must be escaped.
    static QVariant archive(const QUrl &value) { return value.toString(QUrl::FullyEncoded); }
    static bool parse(const QString &text, QUrl &value, QString *failure)
    {
        // Has to come before the validity test, which an empty URL fails. Empty text thus means
        // "no URL" and is no error, though a property required in JSON is still refused because it
        // is empty.
        if (text.isEmpty()) {
            value = QUrl();
            return true;
        }
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return modeldetail::fail(failure, QStringLiteral("“%1” is not an absolute URL").arg(text));
        value = url;
        return true;
    }
    static bool unarchive(const QVariant &archived, QUrl &value, QString *failure)
    {
        if (archived.typeId() != QMetaType::QString)
            return modeldetail::fail(failure, QStringLiteral("expected a URL string"));
        return parse(archived.toString(), value, failure);
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &, const ModelPropertyOptions &,
                         QUrl &value, QString *failure)
    {
        if (!json.isString())
            return modeldetail::fail(failure, QStringLiteral("expected a URL string"));
        return parse(json.toString(), value, failure);
    }
    static QJsonValue toJSON(const QUrl &value) { return value.toString(QUrl::FullyEncoded); }
    static QString describe(const QUrl &value) { return value.toString(); }
};

template <>
struct ModelValueTraits<QDateTime> {
    // An invalid date stands for a missing one, which keeps it out of archives and JSON.
    static bool isAbsent(const QDateTime &value) { return !value.isValid(); }
    static bool isEmpty(const QDateTime &value) { return !value.isValid(); }
    // Compares points in time, so the same moment in two time zones is equal.
    static bool equal(const QDateTime &a, const QDateTime &b) { return a == b; }
    static QVariant archive(const QDateTime &value) { return value.toUTC(); }
    static bool unarchive(const QVariant &archived, QDateTime &value, QString *failure)
    {
        // Takes only a real date value; ISO text, as used in JSON, is not accepted in an archive.
        if (archived.typeId() != QMetaType::QDateTime || !archived.toDateTime().isValid())
            return modeldetail::fail(failure, QStringLiteral("expected a date"));
        value = archived.toDateTime().toUTC();
        return true;
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &, const ModelPropertyOptions &,
                         QDateTime &value, QString *failure)
    {
        // JSON that is not a string gives empty text here, hence an invalid date. Milliseconds are
        // optional in the text.
        const QDateTime date = QDateTime::fromString(json.toString(), Qt::ISODateWithMs);
        if (!json.isString() || !date.isValid())
            return modeldetail::fail(failure, QStringLiteral("expected an ISO 8601 date"));
        // Stored in UTC whatever offset was sent: 12:00+02:00 becomes 10:00 UTC, so descriptions
        // show one zone.
        value = date.toUTC();
        return true;
    }
    // Writes whole seconds: 10:00:00.500 goes out as 10:00:00Z. The archive keeps the date value
    // itself.
    static QJsonValue toJSON(const QDateTime &value) { return value.toUTC().toString(Qt::ISODate); }
    static QString describe(const QDateTime &value) { return value.toString(Qt::ISODate); }
};

template <>
struct ModelValueTraits<APIServer> {
    // A server is never missing, so a standard merge takes the other model's server each time.
    static bool isAbsent(const APIServer &) { return false; }
    static bool isEmpty(const APIServer &) { return false; }
    static bool equal(const APIServer &a, const APIServer &b) { return a == b; }
    static QVariant archive(const APIServer &value) { return value.archive(); }
    static bool unarchive(const QVariant &archived, APIServer &value, QString *failure)
    {
        // The server's own decoder fills in the failure reason, which is passed on unchanged.
        const auto server = APIServer::unarchive(archived, failure);
        if (!server)
            return false;
        value = *server;
        return true;
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &, const ModelPropertyOptions &,
                         APIServer &value, QString *failure)
    {
        if (!json.isString())
            return modeldetail::fail(failure, QStringLiteral("expected a server URL"));
        QUrl url;
        // Uses the URL rules above, so a relative address fails before a server is made from it.
        // The decoding context is not consulted: only text in the JSON sets the value here.
        if (!ModelValueTraits<QUrl>::parse(json.toString(), url, failure))
            return false;
        value = APIServer::serverWithBaseURL(url);
        return true;
    }
    static QJsonValue toJSON(const APIServer &value)
    {
        // Only an enterprise server is written as its base URL; any other becomes null. Reading
        // skips null, so such a model then keeps the server its factory gave it.
        return value.isEnterprise() ? QJsonValue(value.baseURL().toString(QUrl::FullyEncoded)) : QJsonValue();
    }
    static QString describe(const APIServer &value) { return value.description(); }
};

template <class M>
struct ModelValueTraits<std::shared_ptr<M>> {
    static bool isAbsent(const std::shared_ptr<M> &value) { return !value; }
    static bool isEmpty(const std::shared_ptr<M> &value) { return !value; }
    static bool equal(const std::shared_ptr<M> &a, const std::shared_ptr<M> &b)
    {
        // Two missing models are equal, one missing is not; past this test both can be
        // dereferenced.
        if (!a || !b)
            return !a && !b;
        // Compares the values, not isEqual: a class may define isEqual by identity, and a changed
        // field in a nested model must still make the outer models differ. Comparing, archiving
        // and writing JSON all recurse this way, so a model must not contain itself, directly or
        // through others.
        return a->hasEqualValues(*b);
    }
    static QVariant archive(const std::shared_ptr<M> &value) { return value ? QVariant(value->archive()) : QVariant(); }
    static bool unarchive(const QVariant &archived, std::shared_ptr<M> &value, QString *failure)
    {
        Error error;
        // Accepts M or a subclass of it, as the nested map records its own class name. The object
        // read back therefore has the class that was archived.
        auto model = Model::unarchive<M>(archived, &error);
        // Only the inner reason is kept, which already names the inner key and class; the outer
        // model builds a new error around it.
        if (!model)
            return modeldetail::fail(failure, error.localizedFailureReason());
        value = std::move(model);
        return true;
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &context, const ModelPropertyOptions &,
                         std::shared_ptr<M> &value, QString *failure)
    {
        if (!json.isObject())
            return modeldetail::fail(failure, QStringLiteral("expected an object"));
        Error error;
        // The context goes down with the object, so nested models learn of the same server. Unlike
        // an archive, JSON names no class, so the result is exactly an M.
        auto model = Model::fromJSON<M>(json.toObject(), context, &error);
        if (!model)
            return modeldetail::fail(failure, error.localizedFailureReason());
        value = std::move(model);
        return true;
    }
    static QJsonValue toJSON(const std::shared_ptr<M> &value)
    {
        return value ? QJsonValue(value->toJSON()) : QJsonValue();
    }
    static QString describe(const std::shared_ptr<M> &value) { return value ? value->description() : QString(); }
};

template <class M>
struct ModelValueTraits<QList<std::shared_ptr<M>>> {
    using List = QList<std::shared_ptr<M>>;
    using Element = ModelValueTraits<std::shared_ptr<M>>;
    // An empty list counts as absent: merging it keeps the old elements, and it is left out of
    // archives and JSON. A class that wants an empty list to clear the old one has to supply its
    // own merge.
    static bool isAbsent(const List &value) { return value.isEmpty(); }
    static bool isEmpty(const List &value) { return value.isEmpty(); }
    static bool equal(const List &a, const List &b)
    {
        if (a.size() != b.size())
            return false;
        // Compares position by position, so the same objects in another order make the lists
        // unequal.
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!Element::equal(a[i], b[i]))
                return false;
        }
        return true;
    }
    static QVariant archive(const List &value)
    {
        QVariantList archived;
        for (const auto &element : value) {
            // Null elements are dropped, since reading refuses an element that is not a map. A
            // list holding one comes back shorter.
            if (element)
                archived.append(element->archive());
        }
        return archived;
    }
    static bool unarchive(const QVariant &archived, List &value, QString *failure)
    {
        if (archived.typeId() != QMetaType::QVariantList)
            return modeldetail::fail(failure, QStringLiteral("expected a list"));
        // Collected separately and assigned at the end: one unreadable element fails the whole
        // list, and no shortened list is passed off as the full one.
        List list;
        for (const QVariant &item : archived.toList()) {
            std::shared_ptr<M> element;
            if (!Element::unarchive(item, element, failure))
                return false;
            list.append(element);
        }
        value = list;
        return true;
    }
    static bool fromJSON(const QJsonValue &json, const ModelDecodingContext &context,
                         const ModelPropertyOptions &options, List &value, QString *failure)
    {
        if (!json.isArray())
            return modeldetail::fail(failure, QStringLiteral("expected an array"));
        List list;
        for (const QJsonValue &item : json.toArray()) {
            std::shared_ptr<M> element;
            // A null inside the array fails with "expected an object", although a null in place of
            // the whole array is skipped by Model::fromJSON.
            if (!Element::fromJSON(item, context, options, element, failure))
                return false;
            list.append(element);
        }
        value = list;
        return true;
    }
    static QJsonValue toJSON(const List &value)
    {
        QJsonArray array;
        for (const auto &element : value) {
            if (element)
                array.append(element->toJSON());
        }
        return array;
    }
    // Gives just the count, so a long list does not flood the log.
    static QString describe(const List &value) { return QStringLiteral("(%1 objects)").arg(value.size()); }
};

// A property kept in a member of the model class C.
template <class C, class T>
class TypedModelProperty final : public ModelProperty {
public:
    using Traits = ModelValueTraits<T>;
    // A class's own merge of this property.
    using MergeFn = void (*)(C &to, const C &from);

    // The member pointer names a place in any C and not in a particular object, so one property
    // serves all instances of the class.
    TypedModelProperty(T C::*member, const QString &name, const QString &jsonKeyPath, ModelPropertyOptions options,
                       MergeFn merge)
        : ModelProperty(name, jsonKeyPath, std::move(options)), member(member), merge(merge)
    {}

    bool isAbsent(const Model &model) const override { return Traits::isAbsent(get(model)); }
    bool isEmptyValue(const Model &model) const override { return Traits::isEmpty(get(model)); }
    bool hasEqualValue(const Model &a, const Model &b) const override { return Traits::equal(get(a), get(b)); }
    // For a nested model this copies the shared pointer, so both models then refer to the same
    // object.
    void copyValue(Model &to, const Model &from) const override { ref(to) = get(from); }
    void mergeValue(Model &to, const Model &from) const override
    {
        // A class's own merge replaces the standard rule entirely and is called even when the
        // other value is absent, so it must handle that case itself. Otherwise the value is taken
        // only when present: a null string keeps the old text.
        if (merge)
            merge(static_cast<C &>(to), static_cast<const C &>(from));
        else if (!Traits::isAbsent(get(from)))
            ref(to) = get(from);
    }
    QVariant archivedValue(const Model &model) const override { return Traits::archive(get(model)); }
    bool setArchivedValue(Model &model, const QVariant &value, QString *failure) const override
    {
        // Decoded into a fresh value and moved in only on success. The conversions may write their
        // output before they fail, as the string one does for a value that is not allowed, and the
        // model must not see that.
        T decoded{};
        if (!Traits::unarchive(value, decoded, failure))
            return false;
        ref(model) = std::move(decoded);
        return true;
    }
    bool setJSONValue(Model &model, const QJsonValue &value, const ModelDecodingContext &context,
                      QString *failure) const override
    {
        // The same scheme as for archives, except that the property's options also reach the
        // conversion.
        T decoded{};
        if (!Traits::fromJSON(value, context, options(), decoded, failure))
            return false;
        ref(model) = std::move(decoded);
        return true;
    }
    QJsonValue jsonValue(const Model &model) const override { return Traits::toJSON(get(model)); }
    QString describeValue(const Model &model) const override { return Traits::describe(get(model)); }

private:
    // The cast is unchecked. It holds because Model walks the properties of the object's own
    // class, and compares or merges only after testing the other object's class.
    const T &get(const Model &model) const { return static_cast<const C &>(model).*member; }
    T &ref(Model &model) const { return static_cast<C &>(model).*member; }

    T C::*member;
    // Null selects the standard merge.
    MergeFn merge;
};
