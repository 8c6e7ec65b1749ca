// What a deletion order needs when the application does not know the
// bank's identification of the held order: a stock query run first, whose
// answers give the identification. The deletion command drives the three
// operations; an order that mixes this in without overriding them needs no
// query.
#pragma once

class CHBCIBestandsAbfrageSegment;

class CHBCIDeletionWithBestandAbfrageAuftrag {
public:
    virtual ~CHBCIDeletionWithBestandAbfrageAuftrag();

    // The stock query to run before the deletion, unadopted (the caller
    // takes the first reference); null here.
    virtual CHBCIBestandsAbfrageSegment* CreateBestandAbfrage();
    // Whether a stock query must run first; false here.
    virtual bool NeedsBestandAbfrage() const;
    // Takes the identification from the executed query's answers; nothing
    // here.
    virtual void ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage);
};
