/*
 * Stores the axiom and, in parallel lists, the rule texts with their comma counts.
 */
#include "TLSystemGrammar.h"

#include <algorithm>

TLSystemGrammar::TLSystemGrammar(const std::string& axiom, const std::vector<std::string>& rules,
                                 const std::vector<int>& alternatives)
    : Axiom(axiom), Rules(rules), Alternatives(alternatives) {}

void TLSystemGrammar::addRule(const std::string& rule) {
    Rules.push_back(rule);
    // Pushed with its rule so that indices match; "F=>FF,F" stores 1.
    Alternatives.push_back(int(std::count(rule.begin(), rule.end(), ',')));
}
