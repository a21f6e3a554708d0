SELECT 
  b.x
FROM 
  t2 b, 
  t4 d