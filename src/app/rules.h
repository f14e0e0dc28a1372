#pragma once
// The checks of the house and tenant forms, in their order, shared by the
// single saves and the spreadsheet import so that both refuse the same things
// with the same sentences. Each trims and fills defaults in place; the first
// failure is the answer.
#include "base/result.h"
#include "store/records.h"

namespace domus::rules {

// Building and room trimmed and present.
Status checkHouseNames(House& house);
// No negative area or money; room type and status defaulted; status one of the
// three codes.
Status checkHouseFigures(House& house);
// Name and phone trimmed; a name present.
Status checkTenantName(Tenant& tenant);
// Dates valid and in order, stored trimmed; the payment cycle defaulted.
Status checkTenantTerms(Tenant& tenant);

}  // namespace domus::rules
