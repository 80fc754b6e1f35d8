' A COM client of the kind integrators write: Windows Script Host creates the
' meter class by its ProgID, through IDispatch. The class's automation part
' has no members, so a member call is refused with error 438.
' Prints "created Object" and exits 0; prints the error and exits 1 when the
' object cannot be created or answers otherwise.
Option Explicit
Dim meter, answer
On Error Resume Next
Set meter = CreateObject("Kestrovalde.MBus")
If Err.Number <> 0 Then
  WScript.Echo "CreateObject failed: " & Err.Number & " " & Err.Description
  WScript.Quit 1
End If
answer = meter.Read
If Err.Number <> 438 Then
  WScript.Echo "a member call gave error " & Err.Number & ", not 438 (no such member)"
  WScript.Quit 1
End If
Err.Clear
On Error GoTo 0
WScript.Echo "created " & TypeName(meter)
Set meter = Nothing
WScript.Quit 0
