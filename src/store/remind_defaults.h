#pragma once
// The shipped reminder texts, as literals: the schema step that writes them into a new file and the
// store's "restore the defaults" both take them from here.
#define DOMUS_REMIND_OVERDUE_DEFAULT                                                                 \
  "{租客}您好，{房号} {账期}的房租已逾期 {逾期天数} 天，应付合计 {合计} " \
  "元：\n{金额明细}\n请尽快支付，谢谢！{收款方式}"
#define DOMUS_REMIND_UPCOMING_DEFAULT                                                                                                              \
  "{租客}您好，{房号} {账期}的房租将于 {应收日} 到期（还剩 {剩余天数} 天），合计 {合计} 元：\n{金额明细}\n" \
  "请按时支付，谢谢！{收款方式}"
