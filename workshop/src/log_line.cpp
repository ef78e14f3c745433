/*
 * Escapes and unescapes a single field, and builds two line formats on that: a log entry of
 * activity and text, and a trace line of operation, injected flag, result and arguments. Only the
 * free text is escaped. Decoders split on tabs before unescaping, so an escaped tab never splits a
 * field.
 */
#include "workshop/log_line.h"

#include "workshop/text.h"

namespace workshop {

std::string EscapeField(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\t': escaped += "\\t"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\\': escaped += "\\\\"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string UnescapeField(const std::string &field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // A lone backslash at the very end is kept as it is, since nothing follows it to escape.
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        const char c = field[++i];
        // Any other escaped byte stands for itself, which also turns a doubled backslash into one:
        // "\q" gives "q".
        text += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return text;
}

std::string EncodeLogLine(int32_t activity, const std::string &text) {
    return std::to_string(activity) + "\t" + EscapeField(text) + "\n";
}

bool DecodeLogLine(const std::string &line, std::string *activity, std::string *text) {
    const size_t tab = line.find('\t');
    // Only the first tab splits the line, and the activity comes back as the text that was
    // written, unparsed.
    if (tab == std::string::npos) return false;
    *activity = line.substr(0, tab);
    *text = UnescapeField(line.substr(tab + 1));
    return true;
}

std::string EncodeTraceLine(const char *operation, bool injected, int64_t result,
                            const std::vector<std::string> &arguments) {
    // The operation is written as given, without escaping; only the arguments pass through
    // EscapeField.
    std::string line = std::string(operation) + "\t" + (injected ? "1" : "0") + "\t" +
                       std::to_string(result);
    for (const std::string &argument : arguments) line += "\t" + EscapeField(argument);
    return line + "\n";
}

std::vector<std::string> DecodeTraceLine(const std::string &line) {
    // Splitting comes before unescaping: an argument that held a tab was written as \t and so
    // stays one field.
    std::vector<std::string> fields = Split(line, '\t');
    for (std::string &field : fields) field = UnescapeField(field);
    return fields;
}

}  // namespace workshop
