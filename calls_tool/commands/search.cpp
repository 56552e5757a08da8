// SPDX-License-Identifier: MIT
#include "commands/search.h"

#include "cli/console.h"
#include "commands/list.h"
#include "format/fields.h"

namespace CallsTool {

int runSearch(const CommandArguments &arguments)
{
    ListRequest request;
    if (const std::optional<int> status = readListFormat(arguments, request.format))
        return *status;
    if (arguments.isSet(QStringLiteral("field"))) {
        request.field = fieldFromName(arguments.value(QStringLiteral("field")));
        if (!request.field)
            return usageError(QStringLiteral("unknown field \"%1\"; the fields are Company, Caller, CallTime, "
                                             "CallDate, Problem, Response, Action and TakenBy")
                                  .arg(arguments.value(QStringLiteral("field"))),
                              arguments.name);
    }
    request.path = arguments.dataFile();
    request.matcher.emplace(arguments.positional.first());
    return listCalls(request);
}

} // namespace CallsTool
