#pragma once

// Results of a modal form: 1 accepts, 2 discards (also the close box and Escape).
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
