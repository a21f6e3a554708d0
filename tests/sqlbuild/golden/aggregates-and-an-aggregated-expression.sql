SELECT 
  AVG (DISTINCT x+1), 
  SUM (a.x), 
  COUNT (DISTINCT a.y), 
  MAX (a.z), 
  MIN (a.w), 
  (a.v)
FROM 
  t a